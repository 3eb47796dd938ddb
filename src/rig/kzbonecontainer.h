#pragma once

#include "rig/kzbonepick.h"
#include "scene/kzctrlnode.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>

class KZBone;
class KZBoneAnimation;
class KZCameraNode;
class QPolygonF;
class QRect;
class QTreeWidget;
class QTreeWidgetItem;

// The root node of one skeleton. It owns its bones (deleted ones included, until the command that
// holds them frees them) and its bone tree, whose item hierarchy is the skeleton's hierarchy; the
// scene's node tree shows the container only.
//
// Bone tree columns: 0 the name, with the bone's address as user data; 1 the visible check box;
// 2 the locked check box; 3 the bone's address again and the bone's tags.
class KZBoneContainer : public KZCtrlNode
{
    Q_OBJECT
public:
    KZBoneContainer();
    ~KZBoneContainer() override;

    // A deep copy: the live bones with their tags and hierarchy, at rest. Constraint targets and
    // joint connections that point into the copied set are re-linked to the copies; those that
    // point outside it are cleared. The caller owns the result.
    KZBoneContainer *clone() const;

    // Adopts a bone (index in the bone list); neither sets its parent nor touches the tree.
    int addBone(KZBone *bone);
    // A new bone, named uniquely within the skeleton, not yet added.
    KZBone *createBone();
    // Renames the bone to its name without digits followed by the first free number.
    void makeUniqueBoneName(KZBone *bone);
    // Takes the bone out of the bone list (no-op when absent) and disconnects it.
    void removeBone(KZBone *bone);
    // Forgets a bone that is about to be destroyed: display frames, constraint targets and the
    // joint connections to its rigid bodies.
    void releaseBone(KZBone *bone);
    bool containsBone(const KZBone *bone) const { return bone && m_boneCounts.contains(bone); }
    KZBone *bone(int i) const { return m_bones.at(i); }
    int boneCount() const { return m_bones.size(); }
    void setBone(int i, KZBone *bone);
    // The bone list in the order of addBone (deleted bones included; may hold nulls until updateCtrl).
    const QList<KZBone *> &bones() const { return m_bones; }
    // The bones in tree order, each before its descendants (valid after rebuildHierarchy).
    const QList<KZBone *> &hierarchy() const { return m_hierarchy; }
    bool isStructureDirty() const { return m_structureDirty; }
    void setStructureDirty(bool dirty) { m_structureDirty = dirty; }

    // The mirror-image partners of the bones across the skeleton's plane (through the container's
    // translation, normal its rotation applied to +X), within margin: a bone whose head and tail
    // lie on the plane is its own partner; otherwise a bone on the positive side pairs with each
    // bone of the same view type on the negative side whose head and tail are within margin of
    // its mirrored head and tail (the last such bone wins for it). The bones' own partner fields
    // are not touched.
    QHash<const KZBone *, KZBone *> mirrorPartners(float margin) const;

    // The first selected, live bone in hierarchy order, or null.
    KZBone *currentBone() const;
    // Derives the hierarchy, parents, indices, depths and child lists from the bone tree, and
    // rebinds the key store's tracks.
    void rebuildHierarchy();
    // Adding bones in bulk: while held (holds nest), rebuildHierarchy only notes that the
    // hierarchy is stale, and the last release rebuilds it once. Between the two the hierarchy,
    // parents, indices, depths and child lists are those of the hold's start.
    void holdHierarchy();
    void releaseHierarchy();
    bool isHierarchyHeld() const { return m_hierarchyHolds > 0; }
    // How many times the hierarchy was derived so far (the tests of bulk additions read it).
    int hierarchyRebuilds() const { return m_hierarchyRebuilds; }
    // The bone and every bone below it in the tree, pre-order.
    QList<KZBone *> subtreeBones(KZBone *bone) const;

    // --- Picking (kzbonecontainerpicking.cpp) ------------------------------------------------------
    // The picks read the screen fields (pixel x, pixel y, depth) that the renderer wrote into the
    // bones' display meshes in the last frame; only live, visible bones take part.
    //
    // Pairs mirror-image bones (symmetricBone) across the plane through the container's
    // translation whose normal is its rotation applied to the x axis. The margin is the
    // "Operation/SymmetryMargin" preference, scaled to the view with a camera (and nothing is
    // paired when the symmetry switch is off), or the given margin without one when it is >= 0.
    void linkSymmetricBones(const KZCameraNode *camera, float margin);
    // The live, visible bone whose posed ends lie at the mirror image of the picked bone's; the
    // picked bone itself when no other does and it lies on the plane.
    KZBonePick findMirrorHit(const KZCameraNode *camera, const KZBonePick &pick) const;
    // The bone part under a screen point: the preferred end of the nearest bone within the click
    // margin, else its other end, else the nearest body under the point. The hit becomes hot.
    KZBonePick hitBone(float x, float y, bool headFirst);
    // Where the cursor's ray meets the plane of the first face of a polygon bone's body.
    bool pickBonePlane(const KZCameraNode *camera, float x, float y, KZBone *bone, zvm::Vector3 &out) const;
    // Marks hot every bone whose head or body lies within the radius; the number of bones changed.
    int hotBonesNear(float x, float y, float radius);
    // Region selection: the parts of each bone inside a lasso (winding fill) or a rectangle.
    QList<KZBonePick> bonesInPolygon(const QPolygonF &polygon) const;
    QList<KZBonePick> bonesInRect(const QRect &rect) const;
    // Sets or clears flag bits of the picked bone; the hot bit (0x40) is mirrored into the hot
    // edge flag of the display meshes of the picked parts. 1 when the bone's flags changed.
    int setPartFlags(const KZBonePick &pick, quint32 flags, bool on);
    // Clears the hot bit of every live, visible bone.
    void clearHot();

    // The skeleton's bone tree (owned): the panel's tree when a factory is set, else a plain tree
    // that is never shown.
    QTreeWidget *boneTree() const { return m_boneTree.get(); }
    // Makes the bone tree of every container constructed afterwards (the user interface sets it at
    // start-up; null: plain trees). The factory receives the new container and gives up the tree.
    using BoneTreeFactory = std::function<QTreeWidget *(KZBoneContainer *)>;
    static void setBoneTreeFactory(BoneTreeFactory factory);
    // The bone tree recomputes the width of its tag column (after tags were added or removed).
    void updateTagColumnWidth();
    // A new item for the bone: bold name, address in columns 0 and 3, visible and locked boxes.
    static QTreeWidgetItem *makeBoneItem(KZBone *bone);

    // The skeleton's key store (owned).
    KZBoneAnimation *animation() const { return m_animation.get(); }
    // Poses the bones at a frame, or returns them to their rest pose.
    void setAnimationFrame(quint32 frame);
    void resetAnimation();

    // Compacts the bone list and drops the tree's hidden items.
    void updateCtrl() override;

    // Mirrors a bone's selection into its tree item and the edges of its display meshes.
    void onCtrlSelectionChanged(KZBone *bone, bool selected);

signals:
    // Tags of bones were added, removed or brought back: the tag column takes its width.
    void tagColumnChanged();

public slots:
    // Refreshes one bone's row of the bone tree (name, check boxes, tags).
    void refreshBone(KZNode *node);

private:
    // Takes one occurrence of the bone off the counts of m_bones.
    void forgetBone(const KZBone *bone);

    QList<KZBone *> m_bones;
    // How often each bone is in m_bones: containsBone without a walk of the list, which an import
    // of many bones asks once a bone.
    QHash<const KZBone *, int> m_boneCounts;
    QList<KZBone *> m_hierarchy;
    bool m_structureDirty = false;
    int m_hierarchyHolds = 0;
    bool m_hierarchyStale = false;
    int m_hierarchyRebuilds = 0;
    std::unique_ptr<QTreeWidget> m_boneTree;
    std::unique_ptr<KZBoneAnimation> m_animation;
};
