#pragma once

#include "rig/kztagnormal.h"
#include "scene/kzundocommand.h"
#include "undo/kzvaluecommand.h"

#include <QPointer>
#include <QString>
#include <QVector>

class KZContainerNode;
class KZMeshNode;
class KZTagBase;
class KZTagGroup;
class KZTagText;
class QLineEdit;

// The commands that make adding, deleting, reordering and renaming tags undoable, and the edits of
// the text, group and normal tags.
//
// - The owner node (the mesh for the crease and normal commands) is the target node, so the mesh
//   is not compacted while a command holds its indices.
// - Owner and tag are kept as registry handles and resolved at each step; a step whose tag or
//   owner is gone does nothing (the normal commands still mark the mesh as their Part asks).
// - Adding and deleting never create or free a tag in redo or undo: the caller puts the tag into
//   its owner's list before the add is pushed, and the commands flip its deleted flag. The command
//   that last took a tag out frees it once the command is destroyed (the undone add, the applied
//   delete), through releaseLater, and only while the owner still lists the tag and the tag is
//   still flagged deleted.
// - Panel refreshes go through the solution to the main window.

// "Add Tag": the tag, already in its owner's list, enters the scene; it becomes selected and the
// current tag.
class addTagCommand : public KZValueCommand<bool>
{
public:
    addTagCommand(KZContainerNode *owner, KZTagBase *tag);
    ~addTagCommand() override;

private:
    // The value: the tag is in the scene.
    void apply(const bool &present) override;

    quint64 m_owner = 0;
};

// "Delete Tag": the tag leaves the scene and stays in its owner's list, flagged deleted.
class deleteTagCommand : public KZValueCommand<bool>
{
public:
    deleteTagCommand(KZContainerNode *owner, KZTagBase *tag);
    ~deleteTagCommand() override;

private:
    // The value: the tag is in the scene.
    void apply(const bool &present) override;

    quint64 m_owner = 0;
};

// "Move Tag": the tag moves to the index of its owner's list (the place it takes after being
// removed, clamped to the list). Only the live tags change places: tags flagged deleted keep
// their slots, and undo puts the live tags back in their order at construction.
class moveTagCommand : public KZValueCommand<QVector<quint64>>
{
public:
    moveTagCommand(KZContainerNode *owner, KZTagBase *tag, int index);

private:
    // The handles of the live tags of the list, in order.
    static QVector<quint64> liveHandles(const QList<KZTagBase *> &tags);
    // The owner's list with the tag moved to the index, clamped.
    static QList<KZTagBase *> movedList(const KZContainerNode *owner, KZTagBase *tag, int index);
    void apply(const QVector<quint64> &order) override;
};

// "Rename Tag": the tag's name, and the line edit that showed the tag at construction.
class renameTagCommand : public KZValueCommand<QString>
{
public:
    renameTagCommand(KZContainerNode *owner, KZTagBase *tag, const QString &name);

private:
    void apply(const QString &value) override;

    QPointer<QLineEdit> m_editor;
};

// "Edit Tag": the text tag's text, and the line edit that showed the tag at construction.
class editTagTextCommand : public KZValueCommand<QString>
{
public:
    editTagTextCommand(KZContainerNode *owner, KZTagText *tag, const QString &text);

private:
    void apply(const QString &value) override;

    QPointer<QLineEdit> m_editor;
};

// "Redraw Tag": no data; the last step of tag edits, so that the node panel repaints the tag
// items after redo and after undo of the whole macro.
class redrawTagCommand : public KZUndoCommand
{
public:
    explicit redrawTagCommand(KZContainerNode *node);
    ~redrawTagCommand() override;
    void redo() override;
    void undo() override;

private:
    quint64 m_node = 0;
};

// "Edit Group": the group tag's number; nothing is refreshed.
class editTagGroupCommand : public KZValueCommand<int>
{
public:
    editTagGroupCommand(KZContainerNode *owner, KZTagGroup *tag, int group);

private:
    void apply(const int &value) override;
};

// "Edit Normal": marks (add) or unmarks the edge {a, b} as a crease of the normal tag; undo does
// the opposite. Both mark the mesh fully changed, also when the edge no longer exists.
class creaseNormalCommand : public KZValueCommand<bool>
{
public:
    creaseNormalCommand(KZMeshNode *mesh, KZTagNormal *tag, qint32 a, qint32 b, bool add);
    ~creaseNormalCommand() override;

private:
    // The value: the edge is a crease.
    void apply(const bool &crease) override;

    quint64 m_tag = 0;
    qint32 m_a = -1;
    qint32 m_b = -1;
};

// "Edit Normal": the four corner modes and corner values of one face record, from before to
// after (the face index is each record's own). A face without a record is left alone.
class editNormalCommand : public KZValueCommand<KZFaceNormalData>
{
public:
    editNormalCommand(KZMeshNode *mesh, KZTagNormal *tag, const KZFaceNormalData &before,
                      const KZFaceNormalData &after);

    const KZFaceNormalData &before() const { return oldValue(); }
    const KZFaceNormalData &after() const { return newValue(); }

private:
    void apply(const KZFaceNormalData &value) override;

    quint64 m_tag = 0;
};
