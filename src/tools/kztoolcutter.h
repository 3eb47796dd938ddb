#pragma once

#include "tools/kztool.h"

#include "edit/kzeditcut.h"

#include "mesh/kzpickstruct.h"

#include <QPoint>
#include <QPointF>
#include <QVector>

#include <memory>
#include <vector>

class KZCameraNode;
class KZEdge;
class KZMeshNode;
class KZToolSymmetryGrid;

// The cutter tool: inserts edges into meshes.
// - Hovering an edge previews a ring cut across the quads on both sides of it (or across the
//   spokes of a triangle fan); a click commits it as "Cut Serial Edge". Pressing on a vertex and
//   releasing over an edge makes the same cut at a distance from that vertex.
// - Pressing on empty space and dragging draws a knife line; on release every edge of the
//   selected meshes it crosses on screen is split and the crossed faces are divided ("Cut Edge").
// Modes: 0 "Freehand" (the cut follows the cursor), 1 "Fix Ratio" (the fixed ratio from the end
// of the hovered edge nearer the cursor), 2 "Fix Value" (an anchored cut at the stored distance).
// Cuts keep face shaders, interpolate UVs and carry edge selection and weights over to the halves;
// with symmetry on a ring cut is repeated on the mirror ring in the same step. The cuts themselves
// are the operations of edit/kzeditcut.h.
class KZToolCutter : public KZTool
{
    Q_OBJECT
public:
    enum Mode { Freehand = 0, FixRatio = 1, FixValue = 2 };

    explicit KZToolCutter(QWidget *parent = nullptr);
    ~KZToolCutter() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    void activate() override;
    void deactivate() override;
    void onCurrentNodeChanged(KZNode *node) override;
    void updateOverlay(KZOpenGLWidget *view) override;
    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;

    // --- Options (the option panel) --------------------------------------------------------------
    float fixedRatio() const { return m_fixedRatio; }
    void setFixedRatio(float ratio) { m_fixedRatio = ratio; }
    float distance() const { return m_distance; }
    void setDistance(float distance) { m_distance = distance; }
    // The ratio of the current preview or of the last cut.
    float ratio() const { return m_ratio; }

    // --- Divide Edge's entry points (no view needed) -----------------------------------------------
    // Collects the ring from the edge (quads, else a triangle fan) for a cut at the fixed ratio;
    // true when it holds at least two edges. Hot marks stay on the ring's edges.
    bool prepareEdgeRing(KZMeshNode *mesh, KZEdge *edge, float ratio);
    // Cuts the prepared ring at the fixed ratio measured from the edge's lower-index vertex, as one
    // "Cut Serial Edge" step (never mirrored); the new vertex on the edge, or -1.
    int cutEdgeRing(KZMeshNode *mesh, KZEdge *edge, float value);
    // The same under the names the menu command uses.
    bool prepareCut(KZMeshNode *mesh, KZEdge *edge, float ratio) { return prepareEdgeRing(mesh, edge, ratio); }
    int cutAt(KZMeshNode *mesh, KZEdge *edge, float value) { return cutEdgeRing(mesh, edge, value); }

    // --- Ring cut (kztoolcutterring.cpp) -----------------------------------------------------------
    // The ring across the quads on both sides of the edge, marking visited edges hot; true when it
    // holds more than one edge.
    bool collectEdgeRing(KZMeshNode *mesh, KZEdge *edge);
    // The spokes of the triangle fan around the pole next to the edge; true when more than one.
    bool collectEdgeFan(KZMeshNode *mesh, KZEdge *edge);
    // Places the cut points of the collected ring and fills the preview. A negative value makes
    // the ratio follow the screen point; otherwise the current ratio is kept. Without a camera the
    // screen point stands nearest the edge's lower vertex.
    void placeCutPoints(const KZCameraNode *camera, KZMeshNode *mesh, KZEdge *edge,
                        const QPointF &screen, float value, bool mirrorPass);
    // Splits the crossed faces through the placed cut points (undoable, no macro of its own), then
    // repeats the cut on the mirror ring when symmetry is on.
    void applyRingCut(const KZCameraNode *camera, KZMeshNode *mesh);
    void mirrorRingCut(const KZCameraNode *camera);
    // applyRingCut and the removal of the vertices it made and left without faces, in one
    // "Cut Serial Edge" macro; then the cut state is cleared. Returns the new vertex on the ring
    // edge of that key, or -1.
    int commitRingCut(const KZCameraNode *camera, KZMeshNode *mesh, quint64 key = 0);

    // --- Knife cut (kztoolcutterring.cpp) ------------------------------------------------------------
    // The knife line's ends in view pixels.
    void setKnifeLine(const QPoint &from, const QPoint &to);
    // True when the line crosses at least two face sides of one selected, visible, unlocked mesh.
    bool knifeCrossesMesh(const KZCameraNode *camera) const;
    // Splits every crossed edge and divides the faces crossed on two sides, as "Cut Edge".
    void knifeCut(const KZCameraNode *camera);
    // The cut parameter of an edge from pMin to pMax crossed at the world point w, u along its
    // screen segment: the fraction of w's distance from pMin, or u for an edge of (almost) no length.
    static float knifeCutParameter(float u, const zvm::Vector3 &w, const zvm::Vector3 &pMin,
                                   const zvm::Vector3 &pMax);

    // --- State, for tests ----------------------------------------------------------------------------
    const std::vector<std::unique_ptr<KZCutEntry>> &ring() const { return m_cut.entries; }
    bool isFan() const { return m_cut.fan; }
    KZMeshNode *preview() const { return m_preview.get(); }
    KZMeshNode *lineOverlay() const { return m_lineOverlay.get(); }
    QPoint pressPoint() const { return m_pressPoint; }
    QPoint currentPoint() const { return m_currentPoint; }
    bool isLineDragging() const { return m_lineDrag; }
    bool isSnapHeld() const { return m_snapHeld; }
    quint64 hoveredEdge() const { return m_hoveredEdge; }
    const KZPickStruct &hoverPick() const { return m_hoverPick; }
    // Sets the anchor of a distance cut (a vertex of the mesh; -1 none).
    void setAnchor(KZMeshNode *mesh, int vertex);
    // Empties the ring and the preview and forgets the hovered edge.
    void clearCutState();

public slots:
    // The option panel's cutter options: "cutRatio" (the fixed ratio) and "cutValue" (the
    // distance) of tool id 7; others are ignored.
    void applyOption(int toolId, const QString &option, const QVariant &value);

signals:
    // The ratio in ten-thousandths and the distance, after a cut.
    void onCutterValueChanged(int pacent, float val);

private:
    // The edge hover pick: the edge under the cursor and its ring preview.
    bool hoverPickEdge(KZPickStruct &pick, const QPointF &cursor, const KZCameraNode *camera);
    // The hovered edge holds while the cursor stays near it: pick and point (moved onto the edge)
    // take it.
    bool stickToHoveredEdge(KZPickStruct &pick, zvm::Vector2 &point, const QList<KZMeshNode *> &visible) const;
    // The picked edge becomes the hovered one with its ring previewed; false without a ring.
    bool takeHoveredEdge(const KZPickStruct &pick, const zvm::Vector2 &point, const KZCameraNode *camera);
    bool hoverStep(KZMouseEvent *event, KZOpenGLWidget *view);
    void hidePreview();
    void forgetHover();
    void emitValues();
    // The ratio (and, for a freehand anchored cut, the distance) of a placement: from the screen
    // point for a negative value, else kept; then the mode's rule.
    void placeRatio(const KZCameraNode *camera, const KZMeshNode *mesh, const KZEdge *edge, const QPointF &screen,
                    float value, bool mirrorPass, const KZRingCutPlace &place);
    void fillPreview(const KZRingCutLine &line);
    // After a ring's faces are split: the mirrored cut, the preview hidden.
    void afterRingCut(const KZCameraNode *camera, KZMeshNode *mesh);

    KZOpenGLWidget *m_view = nullptr;  // the view of the last event; not owned
    KZCutRing m_cut;
    float m_fixedRatio = 0.5f;
    float m_ratio = 0.5f;
    float m_distance = 10.0f;
    int m_faceCountBeforeCut = 0;
    qint32 m_anchorEnds[2] = {0, 0};
    bool m_lineDrag = false;
    bool m_vertexPress = false;
    bool m_snapHeld = false;
    QPoint m_pressPoint;
    QPoint m_currentPoint;
    quint64 m_hoveredEdge = 0;
    std::unique_ptr<KZMeshNode> m_preview;
    std::unique_ptr<KZMeshNode> m_lineOverlay;
    KZPickStruct m_hoverPick;
    KZPickStruct m_anchorPick;
    std::unique_ptr<KZToolSymmetryGrid> m_symmetry;
};
