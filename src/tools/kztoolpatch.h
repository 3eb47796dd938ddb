#pragma once

#include "tools/kztool.h"

#include <QPoint>

#include <memory>

class KZEdge;
class KZMeshNode;
struct KZPickStruct;

// The patch tool: rearranges the faces around one edge or face with a single click. Its modes:
//   0 "Single Patch": the two faces of the clicked edge become one quad;
//   1 "Serial Patch": the same along the whole edge loop through the clicked edge;
//   2 "Triangulate": the clicked quad splits along the diagonal through the corner nearest the
//     click;
//   3 "Spin Edge": the edge between two triangles turns to the other diagonal of their quad;
//   4 "Add Vertex": a vertex goes into the clicked edge and every face on it is split
//     (kztoolpatchinsert.cpp).
// Hovering shows the result in a line overlay; every click that changes the mesh is one undo
// macro (the patch operations of edit/kzeditpatch.h). The tool never consumes a move, so the camera stays navigable.
class KZToolPatch : public KZTool
{
    Q_OBJECT
public:
    enum Mode { SinglePatch, SerialPatch, Triangulate, SpinEdge, AddVertex };

    explicit KZToolPatch(QWidget *parent = nullptr);
    ~KZToolPatch() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    void deactivate() override;
    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    // Stores the mode; emits nothing.
    void setMode(int mode) override;
    int mode() const override { return m_mode; }

    // --- Operations (public for the selection commands and tests) -----------------------------
    // True when the two faces of the edge can be merged: an unlocked mesh, exactly two listed
    // faces that exist, wind consistently through the edge and have the same corner count (3 or 4).
    static bool canMerge(const KZMeshNode *mesh, const KZEdge *edge);
    // Merges the two faces of the edge into one quad: in the mesh when committing (one macro
    // "Patch"), else into the preview overlay. The index of the quad, or -1 when refused.
    int mergeAcrossEdge(KZMeshNode *mesh, KZEdge *edge, bool commit);
    // "Single Patch" on the edge, with the edge's selection and weight kept for undo and the
    // vertices the merge left without faces deleted. Refused merges record nothing.
    void singlePatch(KZMeshNode *mesh, KZEdge *edge);
    // "Serial Patch": merges across every edge of the edge loop through the edge, one macro.
    void serialPatch(KZMeshNode *mesh, KZEdge *edge);
    // "Spin Edge": two triangles sharing the edge are re-split along their other diagonal.
    void spinEdge(KZMeshNode *mesh, KZEdge *edge);
    // "Triangulate": splits quad f along the diagonal through the corner whose projected vertex
    // lies nearest the cursor (0-2 for corners 0 and 2, 1-3 for corners 1 and 3).
    void triangulate(KZMeshNode *mesh, int f, const QPoint &cursor);
    // The corner of face f whose projected vertex is nearest the cursor; the first of equals.
    static int nearestCorner(const KZMeshNode *mesh, int f, const QPoint &cursor);

    // "Add Vertex": inserts a vertex into the edge and splits every face on it (commit: one macro
    // "Add Vertex" in the mesh; else the preview in the overlay). Where it goes: the point of the
    // edge nearest the cursor (x, y) in the view, the midpoint while Shift is held, or the
    // insertion ratio when one is set (the ratio wins). Returns the new vertex (in the mesh, or in
    // the overlay), -1 when the mesh is locked or the edge missing.
    int insertVertex(KZMeshNode *mesh, KZEdge *edge, double x, double y, KZOpenGLWidget *view,
                     bool commit);
    // Sets the insertion ratio (from the edge's lower vertex) and inserts there, committing.
    int insertVertexAtRatio(KZMeshNode *mesh, KZEdge *edge, float ratio);
    // The same insertion under the name the selection commands use.
    int splitEdgeAt(KZMeshNode *mesh, KZEdge *edge, float ratio) { return insertVertexAtRatio(mesh, edge, ratio); }

    float insertionRatio() const { return m_insertionRatio; }
    // A negative ratio means none: the cursor (or Shift) decides.
    void setInsertionRatio(float ratio) { m_insertionRatio = ratio; }
    // The edge fraction the insertion uses (before Shift and the ratio): the cursor's fraction
    // between the projected ends, taken back into the world through the view's camera. 0.5 where
    // a fraction has no length to measure (the edge seen end-on, or of zero length).
    static float cursorFraction(const KZMeshNode *mesh, const KZEdge *edge, double x, double y,
                                KZOpenGLWidget *view);

    KZMeshNode *overlay() const { return m_overlay.get(); }
    QPoint lastCursor() const { return m_lastCursor; }

private:
    KZPickStruct pickRequest() const;
    void showPreview(bool show);

    std::unique_ptr<KZMeshNode> m_overlay;
    float m_insertionRatio = -1.0f;
    QPoint m_lastCursor;
    int m_mode = SinglePatch;
};
