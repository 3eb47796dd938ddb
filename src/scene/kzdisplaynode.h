#pragma once

#include "scene/kzcontainernode.h"

#include <QList>
#include <QPointer>

// One entry of a display frame: the bone or morph shown and two marks. The frame owns the record
// while it is in the frame's list; an undo command that takes it out of the list owns it then.
struct KZDisplayItem
{
    QPointer<KZNode> node;  // the KZBone or KZMorph shown; not owned, null once it is destroyed
    quint8 deleted = 0;     // 1 while an undo command has the entry taken out (or its addition undone)
    quint8 removed = 0;     // 1 once the bone container or morph it refers to was destroyed
};

// A display frame: a named, ordered list of bones and morphs that the model-information panel
// shows as a group and the PMX exporter writes as one of the model's display frames.
class KZDisplayNode : public KZContainerNode
{
    Q_OBJECT
public:
    KZDisplayNode();
    // Frees every record still in the list (each once, also when it is listed twice).
    ~KZDisplayNode() override;

    // Appends the record (the frame takes it over) and returns its index; a null record is not
    // added (-1).
    int addItem(KZDisplayItem *item);
    int itemCount() const { return m_items.size(); }
    // Null for an index outside the list.
    KZDisplayItem *item(int index) const;
    QList<KZDisplayItem *> items() const { return m_items; }
    // Position of the record, -1 when absent.
    int indexOfItem(const KZDisplayItem *item) const;
    // Removes the first occurrence without freeing the record (the caller takes it over).
    void removeItem(KZDisplayItem *item);
    // Empties the list without freeing the records (the caller keeps them).
    void clearItems() { m_items.clear(); }

    // True when an entry of the list that is not taken out (deleted mark clear) shows the node.
    bool containsBone(const KZNode *node) const;

private:
    QList<KZDisplayItem *> m_items;  // owned
};

// The special display frame ("AnchorDisp"); the same structure as any other frame.
class KZDisplayAnchorNode : public KZDisplayNode
{
    Q_OBJECT
public:
    KZDisplayAnchorNode();
};
