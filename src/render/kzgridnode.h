#pragma once

#include "math/zvm.h"
#include "render/kzvertexformats.h"
#include "scene/kzcontainernode.h"

#include <QVector>

#include <memory>

class KZOpenGLBuffer;
class QOpenGLShaderProgram;

// The reference grid of one viewport. In the perspective, top, front and right views it is a
// square grid of lines centred on the origin in the view's plane, with the positive halves of the
// plane's two axes drawn in the axis colours; in the UV view it is a grid over 0 .. 100 that also
// supplies the points the UV tool snaps to.
//
// The geometry is built on the CPU (vertices(), the snap point lists) by updateBuffers and copied
// into the node's own vertex and index buffers: at once when an OpenGL context is current, else
// at the next draw. Vertex i of the buffer is vertices()[i]; the index buffer holds
// 0 .. vertexCount - 1 and the grid is drawn as GL lines.
//
// Layout of the vertices. 3D grid (cells + 1 steps i, c = -halfSize + i * spacing): per step four
// vertices, the line at first coordinate c from +h to -h along the second axis, then the line at
// second coordinate c from +h to -h along the first axis; the two lines of step cells / 2 start
// at 0 instead of +h. Four axis vertices follow (two lines from the origin to +h). UV grid: per
// step a = i * 100 / cells the lines (a, 0) - (a, 100) and (0, a) - (100, a); no axis lines.
//
// Settings changed through the setters take effect at the next updateBuffers; callers mark the
// grid dirty (setDirty(1)) and the renderer rebuilds it before the next draw.
class KZGridNode : public KZContainerNode
{
    Q_OBJECT
public:
    // The plane the grid lies in, with its (first, second) axes.
    enum Plane {
        GroundPlane = 0,  // (X, Z)
        UVPlane = 1,      // (X, Y), the UV view
        FrontPlane = 2,   // (X, Y)
        SidePlane = 3     // (Z, Y)
    };
    // The largest cell count the grid settings offer.
    enum { MaxCells = 1024 };

    KZGridNode();
    ~KZGridNode() override;

    // The setters refuse (false, nothing changed) a cell count outside 1 .. MaxCells, a spacing
    // that is not a positive finite number and a plane outside 0 .. 3: these values come from
    // files too.
    int cells() const { return m_cells; }
    bool setCells(int cells);
    float spacing() const { return m_spacing; }
    bool setSpacing(float spacing);
    int plane() const { return m_plane; }
    bool setPlane(int plane);
    bool isUVGrid() const { return m_uvGrid; }
    void setUVGrid(bool uvGrid) { m_uvGrid = uvGrid; }
    // UV snapping uses the cell centres instead of the line intersections.
    bool snapToCentres() const { return m_snapToCentres; }
    void setSnapToCentres(bool centres) { m_snapToCentres = centres; }

    // Non-zero: rebuild before the next draw.
    void setDirty(int dirty) { m_dirty = dirty; }
    bool isDirty() const { return m_dirty != 0; }

    // Results of the last build.
    int vertexCount() const { return m_vertexCount; }
    float halfSize() const { return m_halfSize; }
    // Line colour (red, green, blue, alpha in 0 .. 1), taken from the preferences at every build.
    const float *color() const { return m_color; }
    const QVector<KZLineVertex> &vertices() const { return m_vertices; }
    // UV grid snap points, in build order.
    const QVector<zvm::Vector3> &intersections() const { return m_intersections; }
    const QVector<zvm::Vector3> &centres() const { return m_centres; }

    // Rebuilds the geometry from the settings (and the display colours of the preferences),
    // copies it to the GPU when a context is current, and clears the dirty flag.
    void updateBuffers();

    // Feeds the program's "vertex" and "color" attributes from the buffers and draws the lines.
    // Needs a current context; the caller binds the program and sets its matrices.
    void draw(QOpenGLShaderProgram *program);

    // UV grid only: the snap point (centres or intersections, by snapToCentres) whose X and Y
    // are nearest to (x, y), when its squared distance is below the square of the UV snap margin
    // of the preferences; the first one in list order wins a tie. False, and out untouched, when
    // there is none.
    bool nearestSnapPoint(float x, float y, zvm::Vector3 &out) const;

    // The GPU buffers; null until the first copy to the GPU.
    KZOpenGLBuffer *vertexBuffer() const { return m_vertexBuffer.get(); }
    KZOpenGLBuffer *indexBuffer() const { return m_indexBuffer.get(); }

private:
    void allocateBuffers();
    void build3DGrid();
    void buildUVGrid();
    void uploadBuffers();
    void setVertex(int index, const zvm::Vector3 &position, const float color[4]);
    zvm::Vector3 onPlane(float first, float second) const;

    int m_cells = 32;
    float m_spacing = 25.0f;
    int m_vertexCount = 0;
    float m_halfSize = 0.0f;
    bool m_uvGrid = false;
    std::unique_ptr<KZOpenGLBuffer> m_vertexBuffer;
    std::unique_ptr<KZOpenGLBuffer> m_indexBuffer;
    float m_color[4] = {0.3f, 0.3f, 0.35f, 0.7f};
    int m_plane = GroundPlane;
    int m_dirty = 0;
    bool m_snapToCentres = false;
    QVector<zvm::Vector3> m_intersections;
    QVector<zvm::Vector3> m_centres;

    QVector<KZLineVertex> m_vertices;
    bool m_uploadPending = false;  // the GPU buffers lag behind m_vertices
};
