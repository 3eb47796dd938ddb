#pragma once

#include "tools/kztool.h"

#include "edit/kzeditweightdrag.h"
#include "tools/kztoolelementselect.h"

#include <QPoint>
#include <QPointer>
#include <QVariant>

#include <memory>

class KZEdge;
class KZMeshNode;
class KZToolSymmetryGrid;

// The weight tool: edits the scalar weights of vertices and edges. A click on a vertex or edge
// click-selects it; dragging sideways from it then changes the weight of every selected vertex and
// edge of the selected meshes by the signed square of the horizontal distance times 1e-4 (their
// mirrors too with symmetry on), live, committed on release as one "Edit Weight" step. A press on
// nothing selects by the selection shape; Alt starts a flow selection on an element or resizes the
// brush. The panel's Apply sets one weight on the selection ("Set Weight"). Weights stay in [0, 5].
class KZToolWeight : public KZTool
{
    Q_OBJECT
public:
    explicit KZToolWeight(QWidget *parent = nullptr);
    ~KZToolWeight() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    void updateOverlay(KZOpenGLWidget *view) override;
    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    // The select circle.
    void setRadius(float radius) override;
    float radius() const override;

    // The panel's "applyWeight" (double).
    void applyOption(int toolId, const QString &option, const QVariant &value);
    // "Set Weight" with v (clamped to [0, 5]).
    void setWeight(float v);

    // --- State, for tests ----------------------------------------------------------------------
    bool isClickSelecting() const { return m_clickSelect; }
    bool isDragStarted() const { return m_dragStarted; }
    const kzedit::WeightDrag &drag() const { return m_drag; }
    const KZToolElementSelect &selection() const { return m_select; }
    KZToolSymmetryGrid *symmetryGrid() const { return m_symmetryGrid.get(); }

signals:
    void onRadiusChanged(float rad);
    void onWeightValueChanged(int value);

private:
    void collectTargets(const KZOpenGLWidget *view);
    void emitClickedWeight();

    bool m_clickSelect = false;
    bool m_dragStarted = false;
    QPoint m_press;
    QPoint m_last;
    QPointer<KZMeshNode> m_clickedMesh;
    qint32 m_clickedVertex = -1;
    KZEdge *m_clickedEdge = nullptr;

    kzedit::WeightDrag m_drag;
    KZToolElementSelect m_select;
    std::unique_ptr<KZToolSymmetryGrid> m_symmetryGrid;
};
