#include "scene/kzcontainernode.h"

#include "scene/kznoderegistry.h"
#include "scene/kznodetype.h"
#include "scene/kzstringnode.h"
#include "scene/kztagbase.h"
#include "scene/kzvariantnode.h"

#include <QDebug>
#include <QWidget>
#include <QSet>

KZContainerNode::KZContainerNode()
    : m_name(std::make_unique<KZStringNode>(this))
    , m_englishName(std::make_unique<KZStringNode>(this))
    , m_visible(std::make_unique<KZBoolNode>(this))
    , m_lock(std::make_unique<KZBoolNode>(this))
{
    setNodeType(N_CONTAINER);
    m_name->setObjectName(QStringLiteral("container_name"));
    m_englishName->setObjectName(QStringLiteral("container_en_name"));
    m_visible->setObjectName(QStringLiteral("container_visible"));
    m_lock->setObjectName(QStringLiteral("container_lock"));
}

KZContainerNode::~KZContainerNode()
{
    m_name.reset();
    m_englishName.reset();
    m_visible.reset();
    m_lock.reset();
    const QList<KZTagBase *> tags = m_tags;
    m_tags.clear();
    qDeleteAll(tags);
}

QString KZContainerNode::name() const
{
    return m_name->data();
}

void KZContainerNode::setName(const QString &name)
{
    m_name->setData(name);
}

QString KZContainerNode::englishName() const
{
    return m_englishName->data();
}

void KZContainerNode::setEnglishName(const QString &name)
{
    m_englishName->setData(name);
}

bool KZContainerNode::isVisible() const
{
    return m_visible->data();
}

void KZContainerNode::setVisible(bool visible)
{
    m_visible->setData(visible);
}

bool KZContainerNode::isLocked() const
{
    return m_lock->data();
}

void KZContainerNode::setLocked(bool locked)
{
    m_lock->setData(locked);
}

void KZContainerNode::setSelected(bool selected)
{
    if (m_selected != selected)
        emit selectionChanged(selected);
    m_selected = selected;
}

QWidget *KZContainerNode::editor() const
{
    return m_editor.data();
}

void KZContainerNode::setEditor(QWidget *editor)
{
    m_editor = editor;
}

KZNode *KZContainerNode::origin() const
{
    return m_origin ? KZNodeRegistry::resolve(m_origin) : nullptr;
}

void KZContainerNode::setOrigin(KZNode *origin)
{
    m_origin = origin ? origin->handle() : 0;
}

void KZContainerNode::addNodePort(KZNode *node, const QString &name)
{
    if (!node) {
        qDebug() << "KZContainerNode::addNodePort node == NULL";
        return;
    }
    m_ports.append(KZNodePort{node, name});
}

KZNode *KZContainerNode::findNodePort(const QString &objectName) const
{
    for (const KZNodePort &port : m_ports) {
        if (port.node && port.node->objectName() == objectName)
            return port.node;
    }
    return nullptr;
}

int KZContainerNode::addTag(KZTagBase *tag)
{
    if (!tag)
        return -1;
    tag->setOwner(this);

    QSet<QString> taken;
    for (const KZTagBase *t : qAsConst(m_tags)) {
        if (!t->isDeleted())
            taken.insert(t->name());
    }
    const QString base = tag->name();
    QString candidate;
    for (int i = 0; i < MaxNameCandidates; ++i) {
        candidate = base + QString::number(i);
        if (!taken.contains(candidate))
            break;
    }
    tag->setName(candidate);
    m_tags.append(tag);
    return m_tags.size() - 1;
}

int KZContainerNode::appendTag(KZTagBase *tag)
{
    if (!tag)
        return -1;
    tag->setOwner(this);
    m_tags.append(tag);
    return m_tags.size() - 1;
}

int KZContainerNode::insertTag(int index, KZTagBase *tag)
{
    if (!tag)
        return m_tags.size() - 1;
    m_tags.insert(qBound(0, index, m_tags.size()), tag);
    return m_tags.size() - 1;
}

int KZContainerNode::removeTag(KZTagBase *tag)
{
    m_tags.removeOne(tag);
    return m_tags.size() - 1;
}

KZTagBase *KZContainerNode::getTag(int index) const
{
    return index >= 0 && index < m_tags.size() ? m_tags.at(index) : nullptr;
}

int KZContainerNode::liveTagCount() const
{
    int count = 0;
    for (const KZTagBase *t : m_tags) {
        if (!t->isDeleted())
            ++count;
    }
    return count;
}

void KZContainerNode::cloneTags(KZContainerNode *target) const
{
    if (!target)
        return;
    // A copy: the target may be this node.
    const QList<KZTagBase *> tags = m_tags;
    for (const KZTagBase *t : tags) {
        if (t->isDeleted())
            continue;
        std::unique_ptr<KZTagBase> copy = t->clone(target);
        if (copy)
            target->appendTag(copy.release());
    }
}
