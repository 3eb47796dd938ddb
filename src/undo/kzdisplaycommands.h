#pragma once

#include "scene/kzundocommand.h"
#include "undo/kzvaluecommand.h"

#include <QList>
#include <QString>

class KZDisplayNode;
class KZProject;
class QListWidget;
class QListWidgetItem;
struct KZDisplayItem;

// The commands that edit display frames (groups of bones and morphs for export) and their entries,
// keeping the setup panel's frame list (KZSolutionHost::displayNodeList) in step. A frame is taken
// out by its deleted flag and an entry by its deleted mark; the command that took one out last
// frees it when the command itself goes (through releaseLater). Frames are held as registry
// handles; entries are found through their frame, so an entry the frame no longer lists is never
// touched.
//
// The list items of the frame list carry their frame's address as user data, the items of an
// entry list their record's.

// The frame list's item of a frame, or null.
QListWidgetItem *displayListItem(QListWidget *list, const KZDisplayNode *frame);

// Adds a frame ("Add DisplayNode"): the constructor makes the frame's list item; the caller has
// entered the frame in the project's list. The command owns the frame while undone.
class addDisplayNodeCommand : public KZUndoCommand
{
public:
    explicit addDisplayNodeCommand(KZDisplayNode *frame);
    ~addDisplayNodeCommand() override;
    void redo() override;
    void undo() override;

private:
    quint64 m_frame = 0;
    bool m_applied = false;
};

// Removes a frame ("Remove DisplayNode"): flagged deleted, its list item hidden and deselected.
// The command owns the frame while applied.
class removeDisplayNodeCommand : public KZUndoCommand
{
public:
    explicit removeDisplayNodeCommand(KZDisplayNode *frame);
    ~removeDisplayNodeCommand() override;
    void redo() override;
    void undo() override;

private:
    quint64 m_frame = 0;
    bool m_applied = false;
};

// Reorders the frames as the frame list's items stand after a drag ("Move DisplayNode"). Only
// live frames move: a frame flagged deleted keeps its position and is not held by the command
// (the command that removed it may free it first). Both ways rebuild the frame list, hiding the
// deleted frames' items and selecting the frames selected when the command was made.
class moveDisplayNodeCommand : public KZUndoCommand
{
public:
    moveDisplayNodeCommand(KZProject *project, const QList<QListWidgetItem *> &items);
    void redo() override;
    void undo() override;

private:
    void apply(const QList<quint64> &order) const;

    QList<quint64> m_oldOrder;
    QList<quint64> m_newOrder;
    QList<quint64> m_selected;
};

// Renames a frame and its list item ("Rename DisplayNode").
class renameDisplayNodeCommand : public KZValueCommand<QString>
{
public:
    renameDisplayNodeCommand(KZDisplayNode *frame, const QString &name);

private:
    void apply(const QString &value) override;
};

// Adds an entry to a frame ("Add DisplayItem"): the constructor appends the record (the frame
// takes it over). The command frees the record when it goes undone.
class addDisplayItemCommand : public KZUndoCommand
{
public:
    addDisplayItemCommand(KZDisplayNode *frame, KZDisplayItem *record);
    ~addDisplayItemCommand() override;
    void redo() override;
    void undo() override;

private:
    quint64 m_frame = 0;
    KZDisplayItem *m_record = nullptr;  // found through the frame before every use
    bool m_applied = false;
};

// Takes an entry out of a frame ("Remove DisplayItem"); the command frees the record when it goes
// applied.
class removeDisplayItemCommand : public KZUndoCommand
{
public:
    removeDisplayItemCommand(KZDisplayNode *frame, KZDisplayItem *record);
    ~removeDisplayItemCommand() override;
    void redo() override;
    void undo() override;

private:
    quint64 m_frame = 0;
    KZDisplayItem *m_record = nullptr;  // found through the frame before every use
    bool m_applied = false;
};

// Reorders a frame's entries as the entry list's items stand after a drag ("Move DisplayItem").
// Only live entries move; entries taken out keep their positions and are not held.
class moveDisplayItemCommand : public KZUndoCommand
{
public:
    moveDisplayItemCommand(KZDisplayNode *frame, const QList<QListWidgetItem *> &items);
    void redo() override;
    void undo() override;

private:
    void apply(const QList<KZDisplayItem *> &order) const;

    quint64 m_frame = 0;
    QList<KZDisplayItem *> m_oldOrder;  // found through the frame before every use
    QList<KZDisplayItem *> m_newOrder;
};
