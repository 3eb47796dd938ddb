#pragma once

#include "tools/kztool.h"

#include "edit/kzeditbevel.h"
#include "math/zvm.h"

#include <QPoint>

#include <memory>
#include <vector>

class KZMeshNode;
class KZToolCircle;

// The bevel tool: chamfers the selected edges of the selected meshes. Each selected edge between
// two polygons is replaced by a quad whose corners slide from the edge's ends along the
// neighbouring sides of both faces by the bevel amount. A press on an edge selects it (click
// rules) and the drag sets the amount from the world x distance the cursor travels, with a red
// preview quad per edge; the release commits "Bevel". Alt-drag paints edges into the selection
// ("Flow Select"); a click on empty space unselects everything. The option panel applies a typed
// amount. Where two bevelled edges of one face meet, the face's corner moves to the crossing of
// the two slid sides; the triangular openings at the ends of a bevelled edge stay. The geometry is
// the bevel operation's (edit/kzeditbevel.h).
class KZToolBevel : public KZTool
{
    Q_OBJECT
public:
    explicit KZToolBevel(QWidget *parent = nullptr);
    ~KZToolBevel() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    void updateOverlay(KZOpenGLWidget *view) override;
    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;

    // Collects the bevelled edges of every selected, unlocked mesh and fills the preview.
    void collectEdges();
    // Slides every corner to base + amount x direction (preview included; no undo).
    void setAmount(float amount);
    // Commits the collected edges at their current positions as one "Bevel" step.
    void applyBevel();
    // The panel's Apply: collects, sets |value| and applies; 0 does nothing.
    void applyAmount(float value);

    float amount() const { return m_amount; }
    const std::vector<KZBevelGroup> &groups() const { return m_groups; }
    KZMeshNode *preview() const { return m_preview.get(); }
    bool isFlowSelecting() const { return m_flowSelect; }
    bool isDragging() const { return m_dragging; }

public slots:
    // The option panel's "applyBevel" (tool id 15).
    void applyOption(int toolId, const QString &option, const QVariant &value);

signals:
    // The amount during a drag.
    void onBevelValueChanged(float val);

private:
    std::unique_ptr<KZMeshNode> m_preview;
    std::unique_ptr<KZToolCircle> m_brush;
    std::vector<KZBevelGroup> m_groups;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_pressedOnNothing = false;
    bool m_flowSelect = false;
    QPoint m_pressPoint;
    zvm::Vector3 m_pressPlanePoint;
    float m_amount = 0.0f;
};
