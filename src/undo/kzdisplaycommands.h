#pragma once

#include "scene/kzundocommand.h"
#include "undo/kzpresencecommand.h"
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

namespace kzdisplay {

// The add and the removal of a frame: the frame and its list item enter or leave the scene.
class FramePresence : public KZPresenceCommand
{
protected:
    FramePresence(const QString &text, KZDisplayNode *frame, bool adds);

private:
    bool taking() const override;
    void setPresent(bool present) override;

    quint64 m_frame = 0;
};

// The add and the removal of a frame's entry: the record is flagged in or out of use.
class ItemPresence : public KZPresenceCommand
{
protected:
    ItemPresence(const QString &text, KZNode *target, KZDisplayNode *frame, KZDisplayItem *record, bool adds);

private:
    bool taking() const override;
    void setPresent(bool present) override;

    quint64 m_frame = 0;
    KZDisplayItem *m_record = nullptr;  // found through the frame before every use
};

} // namespace kzdisplay

// Adds a frame ("Add DisplayNode"): the constructor makes the frame's list item; the caller has
// entered the frame in the project's list. The command owns the frame while undone.
class addDisplayNodeCommand : public kzdisplay::FramePresence
{
public:
    explicit addDisplayNodeCommand(KZDisplayNode *frame);
};

// Removes a frame ("Remove DisplayNode"): flagged deleted, its list item hidden and deselected.
// The command owns the frame while applied; a frame another step has taken out stays that step's.
class removeDisplayNodeCommand : public kzdisplay::FramePresence
{
public:
    explicit removeDisplayNodeCommand(KZDisplayNode *frame);
};

// Reorders the frames as the frame list's items stand after a drag ("Move DisplayNode"). Only
// live frames move: a frame flagged deleted keeps its position and is not held by the command
// (the command that removed it may free it first). Both ways rebuild the frame list, hiding the
// deleted frames' items and selecting the frames selected when the command was made.
class moveDisplayNodeCommand : public KZValueCommand<QList<quint64>>
{
public:
    moveDisplayNodeCommand(KZProject *project, const QList<QListWidgetItem *> &items);

private:
    // The value: the live frames' handles in their order.
    void apply(const QList<quint64> &order) override;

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
class addDisplayItemCommand : public kzdisplay::ItemPresence
{
public:
    addDisplayItemCommand(KZDisplayNode *frame, KZDisplayItem *record);
};

// Takes an entry out of a frame ("Remove DisplayItem"); the command frees the record when it goes
// applied. An entry another step has taken out stays that step's.
class removeDisplayItemCommand : public kzdisplay::ItemPresence
{
public:
    removeDisplayItemCommand(KZDisplayNode *frame, KZDisplayItem *record);
};

// Reorders a frame's entries as the entry list's items stand after a drag ("Move DisplayItem").
// Only live entries move; entries taken out keep their positions and are not held.
class moveDisplayItemCommand : public KZValueCommand<QList<KZDisplayItem *>>
{
public:
    moveDisplayItemCommand(KZDisplayNode *frame, const QList<QListWidgetItem *> &items);

private:
    // The value: the live entries in their order, found through the frame before every use.
    void apply(const QList<KZDisplayItem *> &order) override;
};
