#pragma once

#include "scene/kztagbase.h"

#include <QList>

// Gives its node a group number: the nodes of one tree (the node tree, or a skeleton's bone tree)
// that carry a live group tag with the same number form a group. Double-clicking the tag shows
// the group and hides the rest of the tree as one undo step.
class KZTagGroup : public KZTagBase
{
    Q_OBJECT
public:
    KZTagGroup();

    qint32 group() const { return m_group; }
    void setGroup(qint32 group) { m_group = group; }

    // The live nodes of the tree showing the owner that carry a live group tag with this number,
    // in tree order; empty without an owner.
    QList<KZContainerNode *> members() const;

    // "TagGroup Done": shows the members and hides every other node of the tree that has a
    // visible flag. With Shift held the others are left alone; with Ctrl held each member's
    // visibility is toggled instead. A member mesh brings its modifier children along. Each
    // visibility change is pushed through the edit the window registers (setVisibilityEdit);
    // without one nothing happens.
    void doCommand() override;
    std::unique_ptr<KZTagBase> clone(KZContainerNode *target) const override;

    // The undoable "Set Visible" edit of one node, made in the undo layer; null clears it.
    using VisibilityEdit = void (*)(KZNode *node, bool visible);
    static void setVisibilityEdit(VisibilityEdit edit);

private:
    qint32 m_group = 0;
};
