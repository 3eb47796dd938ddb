// Click, lasso, rectangle and brush selection of UV corners, and clearing the UV selection. A
// changed face is committed as one whole-face edit on a copy whose corner flags were changed.
#include "mesh/kzmeshselection.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpickingutil.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzpickstruct.h"
#include "scene/kzproject.h"
#include "undo/kzundomacro.h"

#include <QPolygonF>
#include <QRectF>

#include <algorithm>

using zvm::Vector2;

namespace {

// Without a project the list is empty, so the loops over it do nothing.
QList<KZMeshNode *> treeMeshes()
{
    KZProject *project = KZProject::instance();
    return project ? project->treeMeshes() : QList<KZMeshNode *>();
}

// A face with a UV area: three or four corners.
const KZFace *uvFace(const KZMeshNode *mesh, int f)
{
    const KZFace *face = mesh->faceAt(f);
    return face && face->cornerCount >= 3 && face->cornerCount <= 4 ? face : nullptr;
}

// Touches only the selected bit and compares the whole flag byte before and after. Callers use the
// result to skip committing a face whose flags already stood as wanted. The corner index is not
// checked here.
bool setCornerSelected(KZFace &copy, int corner, bool select)
{
    const quint8 old = copy.cornerFlags[corner];
    if (select)
        copy.cornerFlags[corner] |= KZFace::CornerSelected;
    else
        copy.cornerFlags[corner] &= quint8(~KZFace::CornerSelected);
    return copy.cornerFlags[corner] != old;
}

bool hasUVSelection(const KZMeshNode *mesh)
{
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = uvFace(mesh, f);
        for (int c = 0; face && c < face->cornerCount; ++c) {
            if (face->cornerFlags[c] & KZFace::CornerSelected)
                return true;
        }
    }
    return false;
}

// Works in two passes over the same meshes: a search that edits nothing, then the edits inside one
// undo macro. The contains test receives UV coordinates, not screen positions. The result tells
// whether a corner lay inside, so it is false even when an empty Replace region has cleared a
// selection.
template<typename Contains>
bool regionSelectUV(const Contains &contains, const char *title)
{
    const kzpicking::RegionMode mode = kzpicking::regionMode();
    const QList<KZMeshNode *> meshes = treeMeshes();
    QList<KZMeshNode *> candidates;
    for (KZMeshNode *mesh : meshes) {
        if (kzpicking::takesPart(mesh))
            candidates.append(mesh);
    }
    const bool selectionExists = std::any_of(meshes.begin(), meshes.end(), [](KZMeshNode *m) {
        return !m->isLocked() && !m->isDeleted() && m->isSelected() && hasUVSelection(m);
    });
    auto cornerInside = [&](const KZFace *face, int c) {
        return contains(QPointF(face->uvs[c].x, face->uvs[c].y));
    };
    // The search stops at the first corner inside. With no corner inside and nothing selected
    // there is nothing to change, and returning before the macro is built avoids an undo step
    // without content.
    bool hit = false;
    for (int m = 0; m < candidates.size() && !hit; ++m) {
        const KZMeshNode *mesh = candidates.at(m);
        for (int f = 0; f < mesh->faceCount() && !hit; ++f) {
            const KZFace *face = uvFace(mesh, f);
            for (int c = 0; face && c < face->cornerCount && !hit; ++c)
                hit = cornerInside(face, c);
        }
    }
    if (!selectionExists && !hit)
        return false;

    KZUndoMacro macro(kzpicking::macroTitle(title));
    bool anyInside = false;
    for (KZMeshNode *mesh : qAsConst(candidates)) {
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = uvFace(mesh, f);
            if (!face)
                continue;
            KZFace copy;
            copy.assign(*face);
            bool changed = false;
            // Corners inside are cleared in Remove mode and set in every other mode; corners
            // outside are touched only by Replace. Example: in Replace, a triangle with corner 0
            // selected and only corner 1 inside ends with just corner 1 selected, in a single face
            // edit.
            for (int c = 0; c < face->cornerCount; ++c) {
                if (cornerInside(face, c)) {
                    anyInside = true;
                    changed |= setCornerSelected(copy, c, mode != kzpicking::RegionMode::Remove);
                } else if (mode == kzpicking::RegionMode::Replace) {
                    changed |= setCornerSelected(copy, c, false);
                }
            }
            if (changed)
                mesh->editFaceTopology(f, copy);
        }
    }
    // The loop above cleared only the candidates. This also reaches the unlocked tree meshes that
    // did not take part.
    if (!anyInside && mode == kzpicking::RegionMode::Replace)
        unselectAllUV();
    return anyInside;
}

} // namespace

// Returns -1 for a target it cannot use and 0 otherwise, even if nothing changed. Shift adds an
// unselected corner, Ctrl removes a selected one, and a selected corner clicked without Ctrl stays
// as it is. An unselected corner clicked without Shift replaces the whole UV selection.
int clickSelectUV(KZMeshNode *mesh, int f, int corner, bool linked)
{
    if (!mesh || mesh->isLocked())
        return -1;
    if (f < 0 || f >= mesh->faceCount() || !mesh->faceAt(f))
        return -1;
    // The bound keeps the index at 3 or below, whatever cornerCount says.
    if (corner < 0 || corner >= qBound(0, mesh->faceAt(f)->cornerCount, 4))
        return -1;
    const KZFace *face = mesh->faceAt(f);
    KZFace copy;
    copy.assign(*face);
    const bool selected = face->cornerFlags[corner] & KZFace::CornerSelected;
    // Taken by value, because the edits below may change the face before selectUVsAt needs the
    // position.
    const Vector2 uv = face->uvs[corner];
    const Qt::KeyboardModifiers held = KZKeyboard::modifiers();
    const bool shift = held & Qt::ShiftModifier;
    const bool ctrl = held & Qt::ControlModifier;
    if (shift && !selected) {
        KZUndoMacro macro(kzpicking::macroTitle(QT_TR_NOOP("Select UV")));
        setCornerSelected(copy, corner, true);
        mesh->editFaceTopology(f, copy);
        if (linked)
            selectUVsAt(uv, true);
        return 0;
    }
    if (selected && !ctrl)
        return 0;
    // Only a click with Ctrl held gets this far with a selected corner.
    if (selected) {
        KZUndoMacro macro(kzpicking::macroTitle(QT_TR_NOOP("Unselect UV")));
        setCornerSelected(copy, corner, false);
        mesh->editFaceTopology(f, copy);
        if (linked)
            selectUVsAt(uv, false);
        return 0;
    }
    // Opened ahead of the clearing, so that the clearing and the new selection both happen within
    // its scope.
    KZUndoMacro macro(kzpicking::macroTitle(QT_TR_NOOP("Select UV")));
    unselectAllUV();
    copy.assign(*mesh->faceAt(f));  // the unselect may have changed it
    setCornerSelected(copy, corner, true);
    mesh->editFaceTopology(f, copy);
    if (linked)
        selectUVsAt(uv, true);
    return 0;
}

// Matches by exact float equality, without tolerance: corners at 0.5 and 0.5001 are not linked. A
// face with a match is committed even if its flags already had the wanted state.
void selectUVsAt(const Vector2 &uv, bool select)
{
    for (KZMeshNode *mesh : treeMeshes()) {
        if (mesh->isDeleted() || !mesh->isVisible() || !mesh->isSelected() || mesh->isLocked())
            continue;
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = mesh->faceAt(f);
            if (!face)
                continue;
            KZFace copy;
            copy.assign(*face);
            bool matched = false;
            const int n = qBound(0, face->cornerCount, 4);
            for (int c = 0; c < n; ++c) {
                if (face->uvs[c].x == uv.x && face->uvs[c].y == uv.y) {
                    setCornerSelected(copy, c, select);
                    matched = true;
                }
            }
            if (matched)
                mesh->editFaceTopology(f, copy);
        }
    }
}

// With the winding fill, an area the lasso runs around twice in the same direction still counts as
// inside.
bool lassoSelectUV(const QPolygonF &lasso)
{
    return regionSelectUV([&](const QPointF &p) { return lasso.containsPoint(p, Qt::WindingFill); },
                          QT_TR_NOOP("Lasso Select"));
}

// Points on the rectangle's border count as inside, but a rectangle of zero width or height
// contains none.
bool rectSelectUV(const QRectF &rect)
{
    return regionSelectUV([&](const QPointF &p) { return rect.contains(p); },
                          QT_TR_NOOP("Rect Select"));
}

// The radius is measured in UV units and the comparison is strict. With radius 0.1, offsets of
// 0.06 and 0.07 give 0.0085 against 0.01, a hit. Hits are counted per face corner, so a UV point
// shared by two faces adds two. Locked meshes are included, and no undo macro is opened.
void pickHotUVsThrough(KZCameraNode *camera, float u, float v, KZPickStruct &pick)
{
    Q_UNUSED(camera)
    const float r2 = pick.radius * pick.radius;
    for (KZMeshNode *mesh : treeMeshes()) {
        if (mesh->isDeleted() || !mesh->isVisible() || !mesh->isSelected())
            continue;
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = uvFace(mesh, f);
            for (int c = 0; face && c < face->cornerCount; ++c) {
                const float du = face->uvs[c].x - u;
                const float dv = face->uvs[c].y - v;
                if (du * du + dv * dv < r2) {
                    mesh->setCornerFlags(f, c, KZFace::CornerHot);
                    ++pick.hitCount;
                }
            }
        }
    }
}

// Clears hidden and unselected meshes too; only locked ones keep their selection. The check up
// front means no macro is opened when there is nothing to clear.
void unselectAllUV()
{
    const QList<KZMeshNode *> meshes = treeMeshes();
    if (std::none_of(meshes.begin(), meshes.end(),
                     [](KZMeshNode *m) { return !m->isLocked() && hasUVSelection(m); }))
        return;
    KZUndoMacro macro(kzpicking::macroTitle(QT_TR_NOOP("UnSelect All UV")));
    for (KZMeshNode *mesh : meshes) {
        if (mesh->isLocked())
            continue;
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = uvFace(mesh, f);
            if (!face)
                continue;
            KZFace copy;
            copy.assign(*face);
            // The |= below does not short-circuit, so the remaining corners are still cleared
            // after the first change.
            bool changed = false;
            for (int c = 0; c < face->cornerCount; ++c)
                changed |= setCornerSelected(copy, c, false);
            if (changed)
                mesh->editFaceTopology(f, copy);
        }
    }
}
