/*
 * Turns a press, its moves and its release into a selection of bones. The press sets one flag for
 * the shape it starts, the moves feed that shape, and the release hands the result to kzedit and
 * clears the flag. Rectangle and lasso look for bones only at the release, while the brush adds up
 * hits step by step. The tool has to call createOverlays and setPressPoint before press, because
 * the start point, the brush radius and the lasso points are read from there.
 */
#include "tools/kztoolboneregion.h"

#include "app/kzkeyboard.h"
#include "edit/kzeditbone.h"
#include "mesh/kzmeshnode.h"
#include "render/kzopenglwidget.h"
#include "rig/kzbone.h"
#include "rig/kzbonecontainer.h"
#include "scene/kzselectionmodes.h"
#include "tools/kztool.h"
#include "tools/kztoolmesh.h"

#include <QPolygonF>
#include <QRect>

#include <cmath>

namespace {

// Orders the corners so that a drag up or to the left works too: (10,40) and (4,50) give top left
// (4,40) and bottom right (10,50). QRect counts both corners as inside, so two equal points still
// make a rectangle of one pixel.
QRect boneRegionRect(const QPoint &a, const QPoint &b)
{
    return QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())), QPoint(qMax(a.x(), b.x()), qMax(a.y(), b.y())));
}

} // namespace

KZToolBoneRegion::KZToolBoneRegion() = default;
KZToolBoneRegion::~KZToolBoneRegion() = default;

// The tool receives plain mesh pointers, while the overlays stay owned here until deleteOverlays.
void KZToolBoneRegion::createOverlays(KZTool *tool)
{
    m_square = std::make_unique<KZToolSquare>();
    m_circle = std::make_unique<KZToolCircle>();
    m_lassoOverlay = std::make_unique<KZToolLasso>();
    for (KZToolMesh *overlay : {static_cast<KZToolMesh *>(m_square.get()), static_cast<KZToolMesh *>(m_circle.get()),
                                static_cast<KZToolMesh *>(m_lassoOverlay.get())}) {
        tool->addScreenOverlay(overlay->mesh());
        overlay->mesh()->setVisible(false);
    }
}

void KZToolBoneRegion::deleteOverlays()
{
    m_square.reset();
    m_circle.reset();
    m_lassoOverlay.reset();
}

void KZToolBoneRegion::setRadius(float radius)
{
    if (m_circle)
        m_circle->setRadius(radius);
}

// The return value tells only whether the press is taken whole; rectangle, lasso and brush start
// although it is false. A shape other than square or lasso ends up in the brush branch.
bool KZToolBoneRegion::press(KZOpenGLWidget *view, KZBoneContainer *container, int shape, bool countAtPress)
{
    if (shape == KZSelectionModes::SquareSelect) {
        m_rect = true;
        return false;
    }
    if (shape == KZSelectionModes::LassoSelect) {
        m_lassoOverlay->clear();
        m_lassoOverlay->mesh()->setVisible(true);
        m_lasso = true;
        return false;
    }
    const QPoint at = m_start;
    if (KZKeyboard::isAltHeld()) {
        // The drag starts from a small circle, 25 becoming 1, and moveShape then sets the radius
        // from the distance to the press point.
        m_circle->setRadius(qMin(m_circle->radius(), 1.0f));
        m_circle->setCenter(float(at.x()), float(at.y()));
        m_circle->mesh()->setVisible(true);
        m_radiusDrag = true;
        view->grabMouse();
        return true;
    }
    // The count and the hot marks start empty, so that the release judges this stroke alone.
    m_brushCount = 0;
    container->clearHot();
    m_circle->setCenter(float(at.x()), float(at.y()));
    m_circle->mesh()->setVisible(true);
    m_brush = true;
    // Nothing is projected here, unlike in moveBrush; the caller has to project the skeleton first
    // if the count is to match this view.
    if (countAtPress)
        m_brushCount += container->hotBonesNear(float(at.x()), float(at.y()), m_circle->radius());
    view->grabMouse();
    return false;
}

// The brush is left to moveBrush: while it runs this returns false, but has already stored the
// cursor in m_last.
bool KZToolBoneRegion::moveShape(const QPoint &at, float *radius)
{
    m_last = at;
    if (m_radiusDrag) {
        // From (100,100) to (103,104) the radius is 5. Back on the press point it is 0: the circle
        // is held at 1, while the caller receives 0.
        const float r = float(std::hypot(double(at.x() - m_start.x()), double(at.y() - m_start.y())));
        m_circle->setRadius(qMax(r, 1.0f));
        m_circle->setCenter(float(m_start.x()), float(m_start.y()));
        if (radius)
            *radius = r;
        return true;
    }
    if (m_lasso) {
        m_lassoOverlay->addPoint(at);
        m_lassoOverlay->refresh();
        return true;
    }
    return m_rect;
}

bool KZToolBoneRegion::moveBrush(const QPoint &at, KZBoneContainer *container, const KZCameraNode *camera)
{
    if (!m_brush)
        return false;
    m_circle->setCenter(float(at.x()), float(at.y()));
    // The screen fields are shared by the views, so they are rewritten through this camera before
    // each hit test.
    projectSkeleton(container, camera);
    m_brushCount += container->hotBonesNear(float(at.x()), float(at.y()), m_circle->radius());
    return true;
}

bool KZToolBoneRegion::release(KZOpenGLWidget *view, KZBoneContainer *container, const QPoint &at, bool shift,
                               bool ctrl)
{
    // The rectangle ends at the last moved position and ignores the release point, whereas the
    // lasso takes it as its final point. Fewer than three lasso points enclose nothing, yet
    // regionSelectBones still runs with the empty list.
    if (m_rect || m_lasso) {
        QList<KZBonePick> hits;
        projectSkeleton(container, view ? view->camera() : nullptr);
        if (m_rect) {
            m_square->mesh()->setVisible(false);
            hits = container->bonesInRect(boneRegionRect(m_start, m_last));
        } else {
            m_lassoOverlay->addPoint(at);
            m_lassoOverlay->refresh();
            const QPolygonF polygon = m_lassoOverlay->polygon();
            m_lassoOverlay->mesh()->setVisible(false);
            m_lassoOverlay->clear();
            if (polygon.size() >= 3)
                hits = container->bonesInPolygon(polygon);
        }
        kzedit::regionSelectBones(container, hits, shift, ctrl);
        m_rect = m_lasso = false;
        return true;
    }
    if (m_brush || m_radiusDrag) {
        // The flags are cleared before the edit, so the copy keeps whether this was a brush or a
        // radius drag; a radius drag changes no selection.
        const bool brush = m_brush;
        m_brush = m_radiusDrag = false;
        m_circle->mesh()->setVisible(false);
        if (view)
            view->releaseMouse();
        if (brush)
            kzedit::brushSelectBones(container, m_brushCount, shift, ctrl);
        return true;
    }
    return false;
}

void KZToolBoneRegion::updateOverlay(KZOpenGLWidget *view, int shape)
{
    const bool active = view->isActive();
    if (shape == KZSelectionModes::BrushSelect)
        m_circle->mesh()->setVisible(false);
    // Hidden first in each view, so that a view that is not active, or a finished rectangle,
    // leaves no square behind.
    m_square->mesh()->setVisible(false);
    if (m_rect) {
        if (active) {
            m_square->mesh()->setVisible(true);
            m_square->setRect(QRectF(boneRegionRect(m_start, m_last)));
        }
    } else if (m_brush || m_radiusDrag) {
        m_circle->mesh()->setVisible(active);
    } else if (m_lasso) {
        m_lassoOverlay->mesh()->setVisible(active);
    }
}

void KZToolBoneRegion::projectSkeleton(KZBoneContainer *container, const KZCameraNode *camera)
{
    if (!container || !camera)
        return;
    for (KZBone *bone : container->bones()) {
        if (!bone)
            continue;
        for (KZMeshNode *mesh : bone->madeMeshes()) {
            if (!mesh)
                continue;
            // Pending changes are applied first, otherwise the projection would work from outdated
            // vertices.
            mesh->update(mesh->dirty());
            mesh->projectVertices(camera);
        }
    }
}
