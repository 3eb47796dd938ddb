#pragma once

#include <QList>

class KZBoneContainer;
class KZProject;

// The preparation the rigged exports (PMX, FBX and COLLADA) share before their dialogs: the
// skeletons to choose from, the rest pose and the morphs at zero.
namespace kzio {

// The bone containers of the project's control nodes that hold at least one bone, in list order.
QList<KZBoneContainer *> exportBoneContainers(const KZProject *project);

// Sets every morph that is not 0 back to 0 in one undoable macro "Reset Morph" (a redraw, one
// value edit per morph, with the tags taken off and put back around the edits). Pushes nothing
// when every morph is already 0. True when the macro was pushed.
bool resetMorphsForExport(KZProject *project);

} // namespace kzio

// Puts every skeleton in its rest pose for its lifetime and restores the project's animation frame
// (and repaints the views) when it ends, on every way out.
class KZRestPoseScope
{
public:
    explicit KZRestPoseScope(KZProject *project);
    ~KZRestPoseScope();
    KZRestPoseScope(const KZRestPoseScope &) = delete;
    KZRestPoseScope &operator=(const KZRestPoseScope &) = delete;

private:
    KZProject *m_project;
    int m_frame = 0;
};
