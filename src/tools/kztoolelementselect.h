#pragma once

#include "mesh/kzpickstruct.h"

#include <QPoint>
#include <QRectF>
#include <QVector>

#include <functional>
#include <memory>

class KZMeshNode;
class KZOpenGLWidget;
class KZTool;
class KZToolCircle;
class KZToolLasso;
class KZToolSquare;

// The element where a flow selection started: its mesh, kind (1 vertex, 2 edge, -1 none), the
// vertex index (-1 none) and the edge pair (lower index in the low half, higher in the high half).
struct KZFlowStart
{
    KZMeshNode *mesh = nullptr;
    qint32 kind = -1;
    qint32 vertex = -1;
    quint64 edgePair = 0;
};

// The selection gestures the bone-weight tool's Set mode and the weight tool share, for presses
// that hit no element (or hit one with Alt): the rectangle, lasso and brush selections of the
// selection shape, the flow selection from an element (every element the cursor passes stays
// hot, the release selects them) and the Alt drag of the brush radius. It owns the rectangle, the
// select circle, the lasso and the flow circle, added to its tool as screen overlays.
class KZToolElementSelect
{
public:
    KZToolElementSelect();
    ~KZToolElementSelect();

    void createOverlays(KZTool *tool);
    void deleteOverlays();

    // A left press that hit nothing: rectangle, lasso or brush select by the selection shape.
    void startAreaSelect(KZOpenGLWidget *view, const QPoint &at);
    // An Alt press on an element of an unlocked mesh: a flow select of that element's kind.
    void startFlow(const QPoint &at, const KZPickStruct &hit);
    // An Alt press elsewhere: the radius drag of the select circle (and of the extra circle, when
    // set), which starts at min(radius, 1) centred on the press.
    void startRadiusDrag(KZOpenGLWidget *view, const QPoint &at);

    // The running gesture follows the cursor; false when none runs.
    bool move(KZOpenGLWidget *view, const QPoint &at);
    // Ends the running gesture once the left button is no longer the only button held; false
    // when none runs (or it goes on).
    bool release(KZOpenGLWidget *view, const QPoint &at, Qt::MouseButtons held);
    // Visibility per view: the rectangle, lasso, select and flow circles only in the active view.
    // showSelectCircle false leaves the select circle to the caller (its mode draws another).
    void updateOverlay(KZOpenGLWidget *view, bool showSelectCircle = true);

    bool isRunning() const
    {
        return m_rect || m_brush || m_lasso || m_radiusDrag || m_flow;
    }
    bool isRectSelecting() const { return m_rect; }
    bool isBrushSelecting() const { return m_brush; }
    bool isLassoSelecting() const { return m_lasso; }
    bool isRadiusDragging() const { return m_radiusDrag; }
    bool isFlowSelecting() const { return m_flow; }
    QRectF rect() const { return QRectF(QPointF(m_start), QPointF(m_last)).normalized(); }

    KZToolSquare *rectOverlay() const { return m_rectOverlay.get(); }
    KZToolCircle *selectCircle() const { return m_selectCircle.get(); }
    KZToolLasso *lasso() const { return m_lassoOverlay.get(); }
    KZToolCircle *flowCircle() const { return m_flowCircle.get(); }
    const QVector<KZFlowStart> &flowStart() const { return m_flowStart; }
    const KZPickStruct &brushPick() const { return m_brushPick; }

    // A circle the radius drag sizes with the select circle (the bone-weight tool's paint circle).
    KZToolCircle *extraCircle = nullptr;
    // Told the unclamped radius of every radius-drag step.
    std::function<void(float)> radiusChanged;
    // Edges are picked along a flow started on an edge.
    bool flowFollowsEdges = true;

private:
    KZTool *m_tool = nullptr;
    bool m_rect = false;
    bool m_brush = false;
    bool m_lasso = false;
    bool m_radiusDrag = false;
    bool m_flow = false;
    QPoint m_start;
    QPoint m_last;
    QPoint m_press;
    KZPickStruct m_brushPick;
    QVector<KZFlowStart> m_flowStart;
    std::unique_ptr<KZToolSquare> m_rectOverlay;
    std::unique_ptr<KZToolCircle> m_selectCircle;
    std::unique_ptr<KZToolLasso> m_lassoOverlay;
    std::unique_ptr<KZToolCircle> m_flowCircle;
};
