#pragma once

#include "render/kzcontextplace.h"

#include <QMap>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class KZEdge;
class KZFace;
struct KZFaceVertex;
struct KZLineVertex;
class KZMeshNode;
class KZOpenGLBuffer;
class KZOpenGLShaderProgram;
class KZBasicShaderNode;
class KZShaderNode;
class KZVertex;

// One vertex/index buffer pair of a mesh mirror and what the fills need to rewrite it in place.
struct KZBufferGroup
{
    KZBufferGroup();
    ~KZBufferGroup();
    KZBufferGroup(const KZBufferGroup &) = delete;
    KZBufferGroup &operator=(const KZBufferGroup &) = delete;

    // The group's material when it is a basic shader, else null.
    const KZBasicShaderNode *basicShader() const;
    // Creates both GL buffers (usage GL_DYNAMIC_DRAW), empty, and notes the current context as
    // theirs.
    void create();
    // Destroys the GL buffers and frees them and the vertex table (a GL context of the share
    // group must be current); the buffers go in their own context while it exists.
    void release();

    std::unique_ptr<KZOpenGLBuffer> vertexBuffer;  // GL_ARRAY_BUFFER
    std::unique_ptr<KZOpenGLBuffer> indexBuffer;   // GL_ELEMENT_ARRAY_BUFFER, 32-bit indices
    KZShaderNode *shader = nullptr;                // face groups: the material; not owned
    KZOpenGLShaderProgram *program = nullptr;      // chosen by the face fills; not owned
    KZMeshNode *mesh = nullptr;                    // the owning mesh
    // The vertex record behind each emitted GPU vertex (face and edge groups), so that moves
    // are copied without walking the faces again. Not owned.
    QVector<KZVertex *> vertexTable;
    // Face groups: the number of the first vertex each face of the group's face list emitted,
    // then the total. A face's vertices are consecutive: face i owns faceStarts[i] up to, not
    // including, faceStarts[i + 1]. Written by fillFaces; when its size is not the face list's
    // plus one (the list changed since), the faces have no numbers.
    QVector<qint32> faceStarts;
    qint32 drawCount = 0;                          // indices to draw; written by the fills
    bool built = false;                            // the buffers have their final size
    KZContextPlace place;                          // where create ran
};

// The GPU-side mirror of one mesh, owned by the mesh node: one buffer group per material its
// faces use, plus the edge, point, UV edge, UV point and normal groups.
//
// Layout (see render/kzvertexformats.h):
// - Face group k holds the faces whose shader index is the k-th smallest used index. Every face
//   of 3 or 4 corners emits 3 KZFaceVertex per triangle, unshared, so that each corner carries
//   its own normal, colour, UV and status; a quad's second triangle is corners (2, 3, 0). Faces
//   of 1 or 2 corners emit nothing. A face's vertices are consecutive, in the order of the
//   group's face list; the group keeps where each face's vertices start (faceStarts), so the
//   fills, walking the same list, overwrite a face's vertices in the mapped buffer directly.
//   Hidden faces are emitted too: the fills leave them out of the index list.
// - Edge group: 2 KZLineVertex per edge of the edge table (lower, then higher vertex), in the
//   order of forEachGroupEdge: the k-th edge owns vertices 2k and 2k + 1. The fills walk the
//   edges the same way; a table changed since the build (topology stamp or size) builds the
//   group again first.
// - Point group: 1 KZLineVertex per vertex slot, null slots included.
// - UV edge and UV point groups: 4 vertices and 8 indices per face slot, written by their fills;
//   the UV edge group gives corner c of face slot f vertex 4f + c.
// - Normal group: 2 vertices per corner of faces with 3 or more corners (only with a normal
//   tag).
// Only buildBuffers allocates (when the element set or the shader set changed); between
// rebuilds the fills map and overwrite. The secondary groups are made and built lazily by the
// fill that first needs them. Every GL call needs a current context of the share group.
class KZRendererMesh
{
public:
    explicit KZRendererMesh(KZMeshNode *mesh);
    virtual ~KZRendererMesh();

    KZRendererMesh(const KZRendererMesh &) = delete;
    KZRendererMesh &operator=(const KZRendererMesh &) = delete;

    KZMeshNode *mesh() const { return m_mesh; }

    // Groups the faces by shader, creates one face group per used shader (ascending shader
    // index) and the edge group, all with created, empty buffers. The point, UV edge, UV point and
    // normal groups are made by their first build (many meshes never draw them: a bone's body
    // draws faces and edges alone).
    void buildBuffers();
    void groupFacesByShader();
    // Frees every group and its GPU buffers and forgets the face lists (they name the mesh's faces).
    void releaseBuffers();
    // Clears outlineFilled and fills the face groups.
    void invalidateAndFill();
    // Emits every face group's vertices and uploads them (the draw counts are left to the fills).
    void fillFaces();

    // Also notes the edge table it walked (topology stamp and size).
    void buildEdgeGroup();
    void buildPointGroup();
    void buildUVEdgeGroup();
    void buildUVPointGroup();
    // Only when the mesh has a normal tag; otherwise the group stays unbuilt.
    void buildNormalGroup();

    // --- Fills (kzrendererfills.cpp) -------------------------------------------------------------
    // Each rewrites buffers of an existing mirror in place before a draw pass uses them: current
    // positions, colours from the element state and the display colours of the preferences (read
    // once per call), the status the programs read, the elements' visible bytes, and the index
    // lists of the visible elements. Buffers are mapped write-only; a group whose buffers cannot
    // be mapped is left with nothing to draw. A secondary group not yet built is built first.
    // Visibility with culling reads the screen positions of the last projection.
    //
    // Face groups. refillFaces: visibility, every emitted vertex (selected faces in the selected
    // face colour, hot faces in the hot face colour, both with the status FaceBlendRatio; other
    // faces their own corner colours and status 0), index list, program. refillFaceIndices:
    // visibility, index list, program. updateFaceVisibility: the faces' visible bytes only.
    // refillFacesPlain: as refillFaces for visible faces only, always their own colours, status
    // untouched. refillFaceVertices: every face's vertices with its own colours, no index list,
    // draw count 3 per triangle. fillOutline: groups whose material draws an outline get
    // positions, normals and the index list of faces not hidden (culled ones included: they make
    // the rim), and the outline program.
    void refillFaces();
    void refillFaceIndices();
    void updateFaceVisibility();
    void refillFacesPlain();
    void refillFaceVertices();
    void fillOutline();
    // Edge group. The status variants serve the edge pass's front-pulling program: highlighted
    // edges (hot, selected, next to a selected face) get status 1.
    void refillEdges();
    void refillEdgeIndices();
    void refillEdgeVertices();
    void refillEdgesWithStatus();
    void refillEdgeIndicesWithStatus();
    void refillEdgeWeights();
    // Point group. Screen points are in pixels with their projected depth; the others in 3D.
    void refillScreenPoints();
    void refillPoints();
    void refillBoneWeightPoints();
    void refillVertexWeightPoints();
    // Only the index list: every live vertex of a visible face (the view's visibility changed).
    void refillPointIndices();
    // Every live vertex of a tool's point gizmo in its own colour (else the point colour), in
    // front (status 1).
    void refillGizmoPoints();
    // UV view groups: the unit square spans 0 .. 100.
    void refillUVEdges();
    void refillUVPoints();
    // Corner normals of visible faces as lines of the given length (only with a normal tag).
    void refillNormals(float length);

    // Batches: a mesh written into a buffer that many meshes share (the bone bodies of a
    // skeleton), from the start of out, at most room vertices; each returns the vertices written.
    // writeTriangles: every face as refillFaceVertices draws it, 3 vertices per triangle in the
    // face's own colours. writePlainEdges: the edges refillEdges draws, 2 vertices each, in its
    // colours (status 0); sets their front bytes as it does.
    static int writeTriangles(const KZMeshNode *mesh, KZFaceVertex *out, int room);
    // The vertices writeTriangles writes for the mesh.
    static int triangleVertexCount(const KZMeshNode *mesh);
    static int writePlainEdges(KZMeshNode *mesh, KZLineVertex *out, int room);

    // Partial refills after moves alone (KZMeshNode::renderMovesOnly), without culling: only the
    // GPU vertices the moves reach are rewritten, where the full refills (refillFaces,
    // refillEdgesWithStatus, refillPoints) rewrite all of them. Face corners at a vertex whose
    // position or corner normals changed get their positions and normals; edges and points at a
    // moved vertex their positions. Colours, status and index lists stay as the group's last full
    // refill left them: nothing they depend on changed. Each answers false, having written
    // nothing, unless that full refill, without culling, brought the group up to date in the
    // mesh's previous change count or this one and the layout is unchanged since; the caller
    // then runs the full refill.
    bool refillMovedFaces();
    bool refillMovedEdges();
    bool refillMovedPoints();
    // Every edge's (live vertex's) front byte set to 1, as the edge (point) pass leaves them when
    // nothing changed. The walk is skipped while the bytes are known to hold that already: no fill
    // wrote them since the last walk, and the mesh's topology stamp and element count (which move
    // with any change of its records) are the same.
    void setEdgesFront();
    void setPointsFront();

    // The outline fill ran since the vertex data last changed. Frame preparation clears it from
    // its parallel jobs, the one write a job makes to a mirror.
    bool outlineFilled() const { return m_outlineFilled; }
    void setOutlineFilled(bool filled) { m_outlineFilled = filled; }

    int faceGroupCount() const { return int(m_faceGroups.size()); }
    KZBufferGroup *faceGroup(int k) const { return m_faceGroups[size_t(k)].get(); }
    const QVector<QVector<KZFace *>> &faceLists() const { return m_faceLists; }
    // Shader index -> face group number.
    const QMap<qint32, int> &shaderGroup() const { return m_shaderGroup; }
    KZBufferGroup *edgeGroup() const { return m_edgeGroup.get(); }
    KZBufferGroup *pointGroup() const { return m_pointGroup.get(); }
    KZBufferGroup *uvEdgeGroup() const { return m_uvEdgeGroup.get(); }
    KZBufferGroup *uvPointGroup() const { return m_uvPointGroup.get(); }
    KZBufferGroup *normalGroup() const { return m_normalGroup.get(); }
    // The edge group is built and the edge table has not changed since (its walk still gives each
    // edge the numbers of the build).
    bool edgeGroupCurrent() const;

    // GPU vertex numbers, as the fills use them; -1 when there is none. Face: emitted vertex s
    // (0 .. 2 the first triangle, 3 .. 5 a quad's second) in its face group, found by a search of
    // the face lists. Edge: end e (0 the lower vertex, 1 the higher) in the edge group, found by
    // a walk of the table. UV edge group: corner c of face slot f.
    qint32 faceVertexNumber(const KZFace *face, int s) const;
    // Visits the mesh's edges in the edge group's order, the order their records lie in memory
    // (KZMeshNode::forEachEdgeBatch; the same for the same table): the k-th edge owns the group's
    // vertices 2k and 2k + 1. Fills that walk in this order read the edge, vertex and face
    // records nearly in order, where the table's own order jumps across them.
    void forEachGroupEdge(const std::function<void(KZEdge *edge, int k)> &visit) const;
    qint32 edgeVertexNumber(const KZEdge *edge, int e) const;
    static qint32 uvEdgeVertexNumber(int f, int c) { return 4 * f + c; }

private:
    std::unique_ptr<KZBufferGroup> makeGroup() const;
    // The secondary group in the slot, made when missing while the buffers are built; else null.
    KZBufferGroup *secondaryGroup(std::unique_ptr<KZBufferGroup> &slot);

    QVector<QVector<KZFace *>> m_faceLists;
    QMap<qint32, int> m_shaderGroup;
    bool m_outlineFilled = false;
    std::vector<std::unique_ptr<KZBufferGroup>> m_faceGroups;
    std::unique_ptr<KZBufferGroup> m_edgeGroup;
    std::unique_ptr<KZBufferGroup> m_pointGroup;
    std::unique_ptr<KZBufferGroup> m_uvEdgeGroup;
    std::unique_ptr<KZBufferGroup> m_uvPointGroup;
    std::unique_ptr<KZBufferGroup> m_normalGroup;
    // The edge table the edge group was built from.
    quint32 m_edgeStamp = 0;
    int m_edgeCount = -1;
    // The mesh's change count (KZMeshNode::changeEpoch) at which the face, edge and point groups
    // were last brought up to date by their full refill without culling, or by a partial one;
    // -1 when some other fill wrote them since (see refillMovedFaces).
    qint64 m_facesCurrentAt = -1;
    qint64 m_edgesCurrentAt = -1;
    qint64 m_pointsCurrentAt = -1;
    // Per face slot, its place in its group's face list (-1: none); made on the first partial
    // refill after the lists were grouped.
    QVector<qint32> m_facePlaces;
    // Scratch of the partial face refill, kept between frames: a fresh array per call costs more
    // in page faults than the refill itself. A bit per vertex slot (moved or regrouped) and per
    // face slot (one of their faces), all zero between calls; the faces found, in slot order.
    std::vector<quint64> m_vertexBits;
    std::vector<quint64> m_faceBits;
    std::vector<qint32> m_movedFaces;
    // Per vertex slot v, the edge group's vertex numbers at v:
    // m_edgeNumbers[m_edgeNumberStart[v] .. m_edgeNumberStart[v + 1]); made on the first partial
    // refill after the edge group was built (m_edgeNumbersBuilt).
    std::vector<qint32> m_edgeNumberStart;
    std::vector<qint32> m_edgeNumbers;
    bool m_edgeNumbersBuilt = false;
    // The topology stamp and element count of the last walk of setEdgesFront (setPointsFront);
    // a count of -1 when a fill wrote front bytes since.
    struct FrontWalk
    {
        quint32 stamp = 0;
        int count = -1;
    };
    FrontWalk m_edgeFrontWalk;
    FrontWalk m_pointFrontWalk;
    KZMeshNode *const m_mesh;  // the owner
};
