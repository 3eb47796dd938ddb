#pragma once

#include "math/zvm.h"

#include <QRectF>
#include <QVector>

#include <memory>

class KZCameraNode;
class KZOpenGLBuffer;
class KZOpenGLShaderProgram;

// The orientation cube of a perspective view: a chamfered cube with one colour per axis
// direction and a conical ring around its upper half, drawn near the view's top right corner in
// normalised device coordinates. It turns with the camera (pitch and yaw only). The view owns it,
// rebuilds it for its camera, hit-tests it and draws it last in each frame.
//
// Geometry: 128 vertices of 28 bytes (position, RGBA colour) and 124 triangles; vertices 0-23 are
// the six face squares (four each, in the face's colour), 24-47 the grey chamfer corners, 48-127
// the grey ring (outer circle twice, inner circle twice). Part codes of the hit test: 1 -Z, 2 +Z,
// 3 +X, 4 -X, 5 -Y, 6 +Y faces; 7-14 the chamfer strips between side faces; 128 the other chamfer
// triangles; 512 the ring.
//
// The GPU buffers exist only when the gizmo was constructed with an OpenGL context current;
// without them build() still computes the geometry (positions, colours, bounds), so the hit test
// works without a context.
class KZViewGizmo
{
public:
    enum { VertexCount = 128, TriangleCount = 124, IndexCount = 372, FloatsPerVertex = 7 };
    enum Part {
        NoPart = 0,
        BodyPart = 128,
        RingPart = 512,
        MiddleClick = 1024,  // the view's code for a middle-button press on the gizmo
    };

    KZViewGizmo();
    ~KZViewGizmo();

    KZViewGizmo(const KZViewGizmo &) = delete;
    KZViewGizmo &operator=(const KZViewGizmo &) = delete;

    // Rebuilds the vertices for the camera's rotation, viewport and the hover state. With GPU
    // buffers whose vertex buffer cannot be mapped nothing changes.
    void build(const KZCameraNode *camera);
    // The part under the pixel (x, y), updating the hover state (and rebuilding when it changes).
    int hitTest(const KZCameraNode *camera, float x, float y);
    // Draws with the renderer's 2dface program: front faces clockwise, back faces culled.
    void draw(KZOpenGLShaderProgram *program);
    // Frees the GPU buffers (a context of the share group must be current).
    void destroyBuffers();

    // The part of each triangle (table above).
    static int partOfTriangle(int triangle);
    // The model-space corner of a table vertex and the index table.
    static zvm::Vector3 modelPosition(int vertex);
    static const quint32 *indexTable();

    float size() const { return m_size; }
    const zvm::Vector3 &centre() const { return m_centre; }
    const zvm::Vector3 &builtRotation() const { return m_builtRotation; }
    // Forces the next frame to rebuild (the built-for rotation becomes the largest float).
    void invalidateRotation();
    const QVector<zvm::Vector3> &positions() const { return m_positions; }
    // The last build's vertex data, 7 floats per vertex (position, colour).
    const QVector<float> &vertexData() const { return m_vertexData; }
    QRectF bounds() const { return m_bounds; }
    bool isHovered() const { return m_hovered; }
    void setHovered(bool hovered) { m_hovered = hovered; }
    int hoverPart() const { return m_hoverPart; }
    void setHoverPart(int part) { m_hoverPart = part; }
    bool hasBuffers() const { return m_vertexBuffer != nullptr; }
    int buildCount() const { return m_buildCount; }

private:
    std::unique_ptr<KZOpenGLBuffer> m_vertexBuffer;
    std::unique_ptr<KZOpenGLBuffer> m_indexBuffer;
    float m_size = 28.0f;
    zvm::Vector3 m_centre;
    zvm::Vector3 m_builtRotation;
    QVector<zvm::Vector3> m_positions;
    QVector<float> m_vertexData;
    QRectF m_bounds;
    bool m_hovered = false;
    int m_hoverPart = -1;
    int m_buildCount = 0;
};
