#pragma once

#include <QPoint>

#include <memory>

class KZBoneContainer;
class KZCameraNode;
class KZOpenGLWidget;
class KZTool;
class KZToolCircle;
class KZToolLasso;
class KZToolSquare;

// The region selections the bone and animation tools share, for presses over empty space: the
// rectangle, lasso and brush of the selection shape select the bones they cover (Shift adds, Ctrl
// removes), and Alt with the brush drags the brush radius instead. It owns the rectangle, the
// circle and the lasso, added to its tool as screen overlays; the tool keeps its press and release.
class KZToolBoneRegion
{
public:
    KZToolBoneRegion();
    ~KZToolBoneRegion();

    void createOverlays(KZTool *tool);
    void deleteOverlays();

    // Where a region would start; also its far corner until the cursor moves.
    void setPressPoint(const QPoint &at) { m_start = m_last = at; }
    // A left press over empty space in the given selection shape. True when the press is taken
    // whole (the Alt radius drag grabs the mouse). With countAtPress the brush counts the bones
    // under it at the press already.
    bool press(KZOpenGLWidget *view, KZBoneContainer *container, int shape, bool countAtPress);
    // The running rectangle, lasso or radius drag follows the cursor; false when none runs.
    // radius receives the unclamped radius of a radius-drag step (untouched otherwise).
    bool moveShape(const QPoint &at, float *radius);
    // The running brush marks the bones under the cursor hot; false when no brush runs.
    bool moveBrush(const QPoint &at, KZBoneContainer *container, const KZCameraNode *camera);
    // Ends the running region: the rectangle or lasso selects what it covers, the brush what it
    // passed. False when none runs.
    bool release(KZOpenGLWidget *view, KZBoneContainer *container, const QPoint &at, bool shift, bool ctrl);
    // Visibility per view: the running region's overlay only in the active view.
    void updateOverlay(KZOpenGLWidget *view, int shape);

    bool isSelecting() const { return m_rect || m_brush || m_lasso; }
    void setRadius(float radius);
    KZToolCircle *circle() const { return m_circle.get(); }

    // Writes the screen fields of the skeleton's display meshes through the camera, so that a pick
    // reads the skeleton as that view shows it.
    static void projectSkeleton(KZBoneContainer *container, const KZCameraNode *camera);

private:
    std::unique_ptr<KZToolSquare> m_square;
    std::unique_ptr<KZToolCircle> m_circle;
    std::unique_ptr<KZToolLasso> m_lassoOverlay;
    bool m_rect = false;
    bool m_brush = false;
    bool m_lasso = false;
    bool m_radiusDrag = false;
    int m_brushCount = 0;
    QPoint m_start;
    QPoint m_last;
};
