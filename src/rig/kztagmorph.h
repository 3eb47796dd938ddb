#pragma once

#include "scene/kztagbase.h"

#include <QList>
#include <QVector>

#include <functional>

class KZMeshNode;
class KZMorph;

// The morph tag of a mesh: owns its morphs, in display order, and keeps the mesh's positions at the
// base shape plus every live morph's offsets scaled by its value. It remembers what it added (three
// values per vertex slot) so that unapply can take exactly that away again. The enabled flag tells
// whether anything is currently added.
//
// Morphs are only flagged deleted by the commands; the tag frees them in remapIndices (deleted
// ones) and in its destructor. Offsets whose vertex is not below the cached vertex count are skipped.
class KZTagMorph : public KZTagBase
{
    Q_OBJECT
public:
    KZTagMorph();
    ~KZTagMorph() override;

    // Takes the morph into the list (the tag owns it from now on); its position.
    int addMorph(KZMorph *morph);
    // Empties the list without freeing the morphs (a reorder adds them again).
    void clearMorphs() { m_morphs.clear(); }
    const QList<KZMorph *> &morphs() const { return m_morphs; }
    // The morphs neither null nor flagged deleted, in list order.
    QList<KZMorph *> liveMorphs() const;
    bool isApplied() const { return m_enabled; }
    // Which icon the node tree last drew for the tag: 1 the enabled one, 0 the other, -1 none yet.
    // A refresh repaints the row only when it no longer matches the enabled flag.
    qint32 iconDrawn() const { return m_iconDrawn; }
    void setIconDrawn(qint32 which) const { m_iconDrawn = which; }
    const QVector<float> &appliedDisplacement() const { return m_applied; }

    void unapply() override;
    void apply() override;
    void remapIndices() override;
    void onDelete(bool deleted) override;
    // "Reset All MorphValue" as one undo step, through the handler the command layer registers.
    void doCommand() override;
    std::unique_ptr<KZTagBase> clone(KZContainerNode *target) const override;

    // The undoable reset of every live morph's value; set by the morph commands at start-up.
    using ResetHandler = std::function<void(KZTagMorph *)>;
    static void setResetHandler(ResetHandler handler);

private:
    KZMeshNode *ownerMesh() const;
    void freeMorph(KZMorph *morph);

    qint32 m_cachedCount = -1;
    mutable qint32 m_iconDrawn = -1;
    QVector<float> m_applied;
    QList<KZMorph *> m_morphs;  // owned
};
