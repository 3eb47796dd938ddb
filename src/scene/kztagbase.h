#pragma once

#include "scene/kznode.h"

#include <QPointer>
#include <QString>

#include <memory>

class KZContainerNode;
class KZStringNode;
class QLineEdit;

// The base of the tag kinds. A tag is attached to one owner node (a mesh, a modifier or a bone),
// sits in its owner's tag list, which owns it, and follows its owner through the hooks below: the
// mesh update drives rebuild, unapply/apply, onMeshChanged and remapIndices, the add and delete
// tag commands call onAdd and onDelete, a double click on the tag's icon calls doCommand, copying
// a node calls clone. The base's hooks do nothing; the tag kinds override them.
class KZTagBase : public KZNode
{
    Q_OBJECT
public:
    KZTagBase();
    ~KZTagBase() override;

    virtual void setOwner(KZNode *owner);
    virtual KZNode *owner() const;

    // Removes or adds the tag's contribution to its owner mesh (for example a morph's offsets).
    virtual void unapply() {}
    virtual void apply() {}
    // A pending change of the owner mesh (0x8000 for bone weights).
    virtual void onMeshChanged(int changeCode) { Q_UNUSED(changeCode) }
    // Rebuilds the tag's data after a full update of the owner mesh.
    virtual void rebuild() {}
    // Renumbers stored vertex and face indices through the owner mesh's remaps after compaction.
    virtual void remapIndices() {}
    // Drops references to bones that no longer exist.
    virtual void cleanBoneReferences() {}
    // The tag entered (true) or left (false) its owner through adding or its undo.
    virtual void onAdd(bool added) { Q_UNUSED(added) }
    // The tag left (true) or came back to (false) its owner through deleting or its undo.
    virtual void onDelete(bool deleted) { Q_UNUSED(deleted) }
    // The tag's own action, run by a double click on its icon.
    virtual void doCommand() {}
    // A new tag of the same kind with this tag's name and data for the target, or null when the
    // kind is not cloned (the base is not).
    virtual std::unique_ptr<KZTagBase> clone(KZContainerNode *target) const;

    QString name() const;
    void setName(const QString &name);
    KZStringNode *nameNode() const { return m_name.get(); }

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected) { m_selected = selected; }

    // Tags that modifiers attach to their own output meshes are flagged deleted from the start, so
    // that they stay out of naming and cloning.
    bool isDeleted() const { return m_deleted; }
    void setDeleted(bool deleted) { m_deleted = deleted; }

    // The line edit that shows the tag on the attribute panel, registered by the panel.
    // Watched, not owned: null again once the line edit is destroyed.
    QLineEdit *editor() const;
    void setEditor(QLineEdit *editor);

    bool isEnabled() const { return m_enabled; }

protected:
    bool m_enabled = false;

private:
    std::unique_ptr<KZStringNode> m_name;
    bool m_selected = false;
    bool m_deleted = false;
    KZNode *m_owner = nullptr;
    QPointer<QLineEdit> m_editor;
};
