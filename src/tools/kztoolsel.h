#pragma once

#include "tools/kztool.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshpath.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QVector>

#include <memory>

class KZEdge;
class KZMeshFaceParts;
class KZMeshNode;
struct KZPickStruct;

// The select tool: selects mesh elements by their topology with single clicks, and previews what
// a click would select by marking it hot while the cursor moves. Its modes:
//   0 "Node": a click makes the node of the clicked mesh current;
//   1 "Root Edge": the shortest edge path from the previous path vertex to the clicked vertex;
//   2 "Chained Face": every face connected to the clicked face;
//   3 "Belt Face": the belt of quads across the clicked edge;
//   4 "Loop Edge": the edge loop through the clicked edge;
//   5 "Ring Edge": the edge ring across quads through the clicked edge.
// Every click commits one undo macro with the mode's text; Ctrl removes instead of adding. A click
// into empty space clears the element selection of the selected meshes. The tool never consumes a
// view event, so the camera stays navigable.
class KZToolSel : public KZTool
{
    Q_OBJECT
public:
    enum Mode { NodeMode, RootEdge, ChainedFace, BeltFace, LoopEdge, RingEdge };

    explicit KZToolSel(QWidget *parent = nullptr);
    ~KZToolSel() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    void activate() override;
    void deactivate() override;
    void onCurrentNodeChanged(KZNode *node) override;
    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    // Sets the mode and cancels a path; emits nothing.
    void setMode(int mode) override;
    int mode() const override { return m_mode; }

    // The walk of the current mode from the picked face or edge.
    void walk(KZMeshNode *mesh, const KZPickStruct &pick, int mark);
    // The walks, with mark 0x02 (preview: hot marks) or 0x08 (commit, one macro). Nothing happens
    // on a locked mesh.
    void chainedWalk(KZMeshNode *mesh, int face, int mark);
    void beltWalk(KZMeshNode *mesh, KZEdge *edge, int mark);
    void ringWalk(KZMeshNode *mesh, KZEdge *edge, int mark);
    void loopWalk(KZMeshNode *mesh, KZEdge *edge, int mark);

    // Starts a path at vertex v of the mesh: the vertex graph is built for that mesh.
    void startPath(KZMeshNode *mesh, int v);
    // Marks the shortest path from the start to the goal hot and shows the two points.
    void previewPath(int start, int goal);

    // --- State, for tests ----------------------------------------------------------------------------
    int pathStart() const { return m_pathStart; }
    int pathEnd() const { return m_pathEnd; }
    KZMeshNode *pathMesh() const { return m_pathMesh; }
    KZMeshNode *overlay() const { return m_overlay.get(); }
    // The texts of the modes (panel buttons) and of their undo macros.
    static QString modeText(int mode);
    static QString macroText(int mode);

private:
    KZPickStruct pickRequest(bool press) const;
    void cancelPath();
    void buildPathGraph(KZMeshNode *mesh);
    bool pathVertexValid(int v) const;
    void selectPath();
    // The faces a belt walk crosses (each direction from the edge), marking the rungs hot.
    QVector<int> walkAcross(KZMeshNode *mesh, KZEdge *edge, bool belt);
    // Selects (no Ctrl) or unselects (Ctrl) the hot edges of the mesh, clearing their hot mark.
    void commitHotEdges(KZMeshNode *mesh, const QString &text);
    void commitFaces(KZMeshNode *mesh, const QVector<int> &faces, const QString &text);
    void markFacesHot(KZMeshNode *mesh, const QVector<int> &faces);

    std::unique_ptr<KZMeshNode> m_overlay;
    // The parts of the mesh the last chained walk was on, kept while its topology stays.
    std::unique_ptr<KZMeshFaceParts> m_parts;
    QVector<AStarNode> m_pathGraph;
    QList<AStarNode *> m_path;
    // The mesh the path graph was built for.
    QPointer<KZMeshNode> m_pathMesh;
    int m_pathStart = -1;
    int m_pathEnd = -1;
    int m_mode = NodeMode;
};
