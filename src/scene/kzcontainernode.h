#pragma once

#include "scene/kznode.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class KZBoolNode;
class KZStringNode;
class KZTagBase;
class QTreeWidgetItem;
class QWidget;

// One value a container offers to the schematic: the value node (not owned) and its display name
// ("visible", "locked", "Bool", ...).
struct KZNodePort
{
    KZNode *node = nullptr;
    QString name;
};

// A named scene object: name and English name, visible and lock values, deleted and selected
// flags, its node-tree item, the ports it offers and the tags attached to it.
//
// The container owns its four value nodes and every tag in its tag list, flagged deleted or not.
// A value node is made the first time it is asked for (by its accessor, to link it, show it or
// offer it as a port); until then the container keeps the value itself. A bone's display meshes
// and most English names never need theirs, and a rig has up to three display meshes a bone.
// A node flagged deleted is out of the scene but stays fully intact, so that undo can bring it
// back; only the undo command that holds it deletes it.
class KZContainerNode : public KZNode
{
    Q_OBJECT
public:
    // How many numbered names (base0, base1, ...) a new node or tag tries before it keeps the last.
    static constexpr int MaxNameCandidates = 1000;

    KZContainerNode();
    ~KZContainerNode() override;

    QString name() const;
    void setName(const QString &name);
    QString englishName() const;
    void setEnglishName(const QString &name);

    // Each made on first use, carrying the value kept until then.
    KZStringNode *nameNode() const;
    KZStringNode *englishNameNode() const;
    KZBoolNode *visibleNode() const;
    KZBoolNode *lockNode() const;

    // The setters pass the value along the value node's links.
    bool isVisible() const;
    void setVisible(bool visible);
    bool isLocked() const;
    void setLocked(bool locked);

    bool isDeleted() const { return m_deleted; }
    void setDeleted(bool deleted) { m_deleted = deleted; }

    // Whether the node is in a list by kind of a project, whose unique names it then counts for:
    // a change of its name is counted (KZStringNode::textChanges). A node not yet added is named
    // without that count.
    bool isListed() const { return m_listed; }
    void setListed(bool listed) { m_listed = listed; }

    bool isSelected() const { return m_selected; }
    // Emits selectionChanged only on a change, before the new value is stored.
    void setSelected(bool selected);
    // Every container whose selected flag is set, in no particular order (a node leaves when its
    // flag is cleared or it is destroyed): clearing the others' flags costs the selection's size,
    // not a walk of every row.
    static QList<KZContainerNode *> selectedNodes();

    // The node's item in the node tree (for bones, in the bone tree); null while not shown.
    QTreeWidgetItem *item() const { return m_item; }
    void setItem(QTreeWidgetItem *item) { m_item = item; }

    // The widget of the attribute panel that last edited this node: the line edit of its name, or
    // for a value node the check box or spin box of its value. Watched, not owned: null once the
    // widget is destroyed.
    QWidget *editor() const;
    void setEditor(QWidget *editor);

    // The node this one was cloned from, or null (also once that node no longer exists).
    KZNode *origin() const;
    void setOrigin(KZNode *origin);

    // Per-project id of a bone; -1 for every other node.
    qint32 nodeId() const { return m_nodeId; }
    void setNodeId(qint32 id) { m_nodeId = id; }

    // Appends a port; a null value node is reported and not added.
    void addNodePort(KZNode *node, const QString &name);
    QList<KZNodePort> nodePorts() const { return m_ports; }
    // The value node of the first port whose value node has this object name (not the port's
    // display name); null when none.
    KZNode *findNodePort(const QString &objectName) const;

    // A null tag is ignored by the three operations below (addTag and appendTag answer -1).
    // Attaches a tag and gives it a name unique among the live tags: its current name followed by
    // the first decimal counter from 0 not yet taken (Sel -> Sel0, Sel1; Sel2 -> Sel20). Returns
    // its index.
    int addTag(KZTagBase *tag);
    // Sets the tag's owner to this node and appends it without renaming; returns its index.
    int appendTag(KZTagBase *tag);
    // Inserts a tag without touching its owner; the index is clamped to the list. Returns the list
    // length minus one.
    int insertTag(int index, KZTagBase *tag);
    // Removes the first occurrence without deleting the tag (the caller takes it over); returns
    // the new length minus one.
    int removeTag(KZTagBase *tag);
    // Empties the list without deleting the tags (the caller takes them over).
    void clearTags() { m_tags.clear(); }

    // Tag list access; deleted tags included. getTag answers null out of range.
    KZTagBase *getTag(int index) const;
    int getTagCount() const { return m_tags.size(); }
    QList<KZTagBase *> tags() const { return m_tags; }
    bool containsTag(KZTagBase *tag) const { return m_tags.contains(tag); }
    // The number of tags not flagged deleted.
    int liveTagCount() const;

    // Appends clones of this node's live tags (those whose kind clones) to the target, in list
    // order, without renaming.
    void cloneTags(KZContainerNode *target) const;

signals:
    void selectionChanged(bool selected);

protected:
    // Told of a change of the selected flag just before selectionChanged: a kind that must react
    // to every change does so here rather than through a connection of its own.
    virtual void selectionChanging(bool selected) { Q_UNUSED(selected) }

private:
    bool m_deleted = false;
    bool m_selected = false;
    bool m_listed = false;
    QTreeWidgetItem *m_item = nullptr;
    QPointer<QWidget> m_editor;
    qint32 m_nodeId = -1;
    quint64 m_origin = 0;  // registry handle of the clone source
    // The values while their nodes are not made; a made node holds its own.
    QString m_nameText;
    QString m_englishNameText;
    bool m_visibleValue = false;
    bool m_lockValue = false;
    mutable std::unique_ptr<KZStringNode> m_name;
    mutable std::unique_ptr<KZStringNode> m_englishName;
    mutable std::unique_ptr<KZBoolNode> m_visible;
    mutable std::unique_ptr<KZBoolNode> m_lock;
    QList<KZNodePort> m_ports;
    QList<KZTagBase *> m_tags;  // owned
};
