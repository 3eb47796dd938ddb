/*
 * Keeps a scene object's values, selection, ports and tags. Each of the four values sits in a
 * plain member until its accessor makes a value node, which holds it from then on; the getters and
 * setters therefore first check whether the node exists. Selected containers are also kept in one
 * shared set, which setSelected and the destructor keep in step with the flag. Tags are deleted
 * with the container, while the ports, the editor and the origin are only referred to.
 */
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
{
    setNodeType(N_CONTAINER);
}

namespace {

// Never destroyed: a node may outlive the static objects.
QSet<KZContainerNode *> &selectedSet()
{
    static auto *set = new QSet<KZContainerNode *>;
    return *set;
}

} // namespace

KZContainerNode::~KZContainerNode()
{
    // A destroyed container must leave the shared set, or selectedNodes would return a dangling
    // pointer.
    if (m_selected)
        selectedSet().remove(this);
    m_name.reset();
    m_englishName.reset();
    m_visible.reset();
    m_lock.reset();
    // The list is emptied before the tags are deleted, so code that runs during their destruction
    // finds no half-deleted list here.
    const QList<KZTagBase *> tags = m_tags;
    m_tags.clear();
    qDeleteAll(tags);
}

namespace {

std::unique_ptr<KZStringNode> makeStringNode(KZContainerNode *owner, const char *objectName, QString &text)
{
    auto node = std::make_unique<KZStringNode>(owner);
    node->setObjectName(QLatin1String(objectName));
    node->setData(text);
    // The text is the container's own member, passed by reference; emptying it leaves the value
    // with the node.
    text = QString();
    return node;
}

std::unique_ptr<KZBoolNode> makeBoolNode(KZContainerNode *owner, const char *objectName, bool value)
{
    auto node = std::make_unique<KZBoolNode>(owner);
    node->setObjectName(QLatin1String(objectName));
    node->storeValue(value);
    return node;
}

} // namespace

KZStringNode *KZContainerNode::nameNode() const
{
    if (!m_name) {
        // The accessor is const, yet the node needs a non-const owner and m_nameText is emptied on
        // the way.
        auto *self = const_cast<KZContainerNode *>(this);
        m_name = makeStringNode(self, "container_name", self->m_nameText);
    }
    return m_name.get();
}

KZStringNode *KZContainerNode::englishNameNode() const
{
    if (!m_englishName) {
        auto *self = const_cast<KZContainerNode *>(this);
        m_englishName = makeStringNode(self, "container_en_name", self->m_englishNameText);
    }
    return m_englishName.get();
}

KZBoolNode *KZContainerNode::visibleNode() const
{
    // m_visibleValue is not cleared here but is no longer read, since isVisible and setVisible use
    // the node once it exists.
    if (!m_visible)
        m_visible = makeBoolNode(const_cast<KZContainerNode *>(this), "container_visible", m_visibleValue);
    return m_visible.get();
}

KZBoolNode *KZContainerNode::lockNode() const
{
    if (!m_lock)
        m_lock = makeBoolNode(const_cast<KZContainerNode *>(this), "container_lock", m_lockValue);
    return m_lock.get();
}

QString KZContainerNode::name() const
{
    return m_name ? m_name->data() : m_nameText;
}

void KZContainerNode::setName(const QString &name)
{
    if (m_name) {
        m_name->setData(name);
    } else {
        m_nameText = name;
        // With no name node to go through, the change is counted here. The old text is not
        // compared, so setting the same name again counts too.
        if (m_listed)
            KZStringNode::noteTextChange();
    }
}

QString KZContainerNode::englishName() const
{
    return m_englishName ? m_englishName->data() : m_englishNameText;
}

void KZContainerNode::setEnglishName(const QString &name)
{
    if (m_englishName)
        m_englishName->setData(name);
    else
        m_englishNameText = name;
}

bool KZContainerNode::isVisible() const
{
    return m_visible ? m_visible->data() : m_visibleValue;
}

void KZContainerNode::setVisible(bool visible)
{
    if (m_visible)
        m_visible->setData(visible);
    else
        m_visibleValue = visible;
}

bool KZContainerNode::isLocked() const
{
    return m_lock ? m_lock->data() : m_lockValue;
}

void KZContainerNode::setLocked(bool locked)
{
    if (m_lock)
        m_lock->setData(locked);
    else
        m_lockValue = locked;
}

void KZContainerNode::setSelected(bool selected)
{
    if (m_selected != selected) {
        selectionChanging(selected);
        emit selectionChanged(selected);
    }
    // The flag is compared again because a slot may have changed it during the signal. Until the
    // last line of this method, isSelected still answers the old value.
    if (m_selected != selected) {
        if (selected)
            selectedSet().insert(this);
        else
            selectedSet().remove(this);
    }
    m_selected = selected;
}

QList<KZContainerNode *> KZContainerNode::selectedNodes()
{
    return selectedSet().values();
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
    // The handle is looked up at each call instead of keeping a pointer that could dangle; 0
    // stands for no origin.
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

    // The new tag is not in the list yet, so its own name does not count as taken, and neither do
    // those of deleted tags. With Sel0 and Sel2 live, a new Sel becomes Sel1.
    QSet<QString> taken;
    for (const KZTagBase *t : qAsConst(m_tags)) {
        if (!t->isDeleted())
            taken.insert(t->name());
    }
    const QString base = tag->name();
    QString candidate;
    // When base0 to base999 are all taken, the loop runs out and base999 is kept although it is a
    // duplicate.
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
    // Index -3 inserts at the front, and 10 in a list of 4 appends. The result is the new last
    // index, not the position: inserting at 0 into 4 tags returns 4.
    m_tags.insert(qBound(0, index, m_tags.size()), tag);
    return m_tags.size() - 1;
}

int KZContainerNode::removeTag(KZTagBase *tag)
{
    m_tags.removeOne(tag);
    // The result is the same whether or not the tag was found, and -1 once the list is empty.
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
        // A kind that does not clone gives null and is skipped. Otherwise release hands the copy
        // to the target, whose tag list then owns it.
        std::unique_ptr<KZTagBase> copy = t->clone(target);
        if (copy)
            target->appendTag(copy.release());
    }
}
