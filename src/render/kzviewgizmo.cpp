/*
 * Builds, hit-tests and draws a chamfered cube with a ring around it, placed near the view's top
 * right corner and turned with the camera. The model is fixed: vertices come from modelPosition(),
 * triangles from one shared index table. build() transforms and colours the vertices on the CPU,
 * keeps them for picking and copies them to the vertex buffer if there is one. hitTest() searches
 * those stored positions, so build() has to run before it, and again after the camera or view size
 * changes. A newly hovered part triggers a rebuild; draw() only submits the buffers.
 */
#include "render/kzviewgizmo.h"

#include "app/kzutility.h"
#include "math/kzangles.h"
#include "render/kzopenglbuffer.h"
#include "render/kzopenglshaderprogram.h"
#include "scene/kzcameranode.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cfloat>
#include <cmath>
#include <cstring>

using zvm::Matrix4;
using zvm::Quaternion;
using zvm::Vector3;

namespace {

constexpr float kInset = 0.378289f;  // chamfer inset of the face squares
constexpr float kHalf = 0.5f;
constexpr int kRingSteps = 20;

// Corners of the face squares (0-23) and of the chamfer (24-47), as multiples of (half, inset):
// 'h' = +0.5, 'H' = -0.5, 'a' = +inset, 'A' = -inset.
const char kGizmoCorners[48][4] = {
    "HAa", "Haa", "hAa", "hAA", "haA", "HaA", "HAA", "haa",  // -X / +X faces
    "aha", "AHA", "AhA", "AHa", "Aha", "aHa", "aHA", "ahA",  // +Y / -Y faces
    "aAH", "Aah", "aAh", "aaH", "aah", "AaH", "AAH", "AAh",  // -Z / +Z faces
    "haa", "aAh", "hAa", "aah", "aAH", "aaH", "hAA", "haA",  // chamfer corners
    "AaH", "HAA", "HaA", "AAH", "AAh", "HAa", "Aah", "Haa",
    "aha", "Aha", "AhA", "ahA", "AHa", "aHa", "AHA", "aHA",
};

float cornerValue(char c)
{
    switch (c) {
    case 'h': return kHalf;
    case 'H': return -kHalf;
    case 'a': return kInset;
    default: return -kInset;
    }
}

// The index table: 12 face triangles, 32 chamfer triangles, then the two ring bands.
struct IndexTable
{
    // The constructor writes 44 * 3 = 132 fixed entries and 20 * 6 = 120 for each ring band, 372
    // together, so IndexCount has to agree with that.
    quint32 indices[KZViewGizmo::IndexCount];

    IndexTable()
    {
        // Triangles 0-11 are the faces, 12-19 the cut corners and 20-43 the twelve edges in pairs.
        // partOfTriangle() and firstTriangleOfFace() depend on this order and must change with it.
        static const quint32 fixed[44][3] = {
            {20, 17, 23}, {23, 18, 20}, {21, 19, 16}, {16, 22, 21}, {1, 5, 6},    {6, 0, 1},
            {4, 7, 2},    {2, 3, 4},    {15, 10, 12}, {12, 8, 15},  {13, 11, 9},  {9, 14, 13},
            {39, 38, 41}, {40, 27, 24}, {43, 31, 29}, {42, 32, 34}, {47, 28, 30}, {33, 35, 46},
            {26, 25, 45}, {36, 37, 44}, {26, 24, 27}, {27, 25, 26}, {28, 29, 31}, {31, 30, 28},
            {33, 34, 32}, {32, 35, 33}, {36, 38, 39}, {39, 37, 36}, {38, 27, 40}, {40, 41, 38},
            {29, 32, 42}, {42, 43, 29}, {25, 36, 44}, {44, 45, 25}, {35, 28, 47}, {47, 46, 35},
            {24, 31, 43}, {43, 40, 24}, {30, 26, 45}, {45, 47, 30}, {34, 39, 41}, {41, 42, 34},
            {37, 33, 46}, {46, 44, 37}};
        int n = 0;
        for (const auto &t : fixed)
            for (quint32 v : t)
                indices[n++] = v;
        // Band A: outer copy 68-87, inner 88-107.
        for (int k = 0; k < kRingSteps; ++k) {
            // The remainder closes the ring: step 19 joins vertices 87 and 107 to 68 and 88.
            const quint32 k1 = quint32((k + 1) % kRingSteps);
            const quint32 o0 = 68 + quint32(k), o1 = 68 + k1, i0 = 88 + quint32(k), i1 = 88 + k1;
            const quint32 tri[6] = {i1, o0, i0, o0, i1, o1};
            for (quint32 v : tri)
                indices[n++] = v;
        }
        // Band B, opposite winding: outer 48-67, inner 108-127 (which holds I(1), I(0), I(2)...).
        const auto inner = [](int k) -> quint32 { return k == 0 ? 109 : k == 1 ? 108 : 108 + quint32(k); };
        for (int k = 0; k < kRingSteps; ++k) {
            const int k1 = (k + 1) % kRingSteps;
            const quint32 o0 = 48 + quint32(k), o1 = 48 + quint32(k1);
            const quint32 tri[6] = {inner(k), o1, inner(k1), o1, inner(k), o0};
            for (quint32 v : tri)
                indices[n++] = v;
        }
    }
};

const IndexTable &table()
{
    static const IndexTable t;
    return t;
}

struct Rgb
{
    float r, g, b;
};
const Rgb kGrey = {0.3f, 0.3f, 0.3f};

// The colour of a table vertex: the face colour for 0-23 (by the axis at +-0.5), grey otherwise.
Rgb vertexColor(int vertex)
{
    if (vertex >= 24)
        return kGrey;
    const Vector3 p = KZViewGizmo::modelPosition(vertex);
    if (vertex < 8)
        return p.x < 0.0f ? Rgb{1.0f, 0.5f, 0.2f} : Rgb{1.0f, 0.5f, 0.6f};
    if (vertex < 16)
        return p.y < 0.0f ? Rgb{0.4f, 0.9f, 0.4f} : Rgb{0.1f, 0.6f, 0.4f};
    return p.z < 0.0f ? Rgb{0.3f, 0.7f, 1.0f} : Rgb{0.6f, 0.5f, 1.0f};
}

// The first triangle of the face of parts 1 to 6.
int firstTriangleOfFace(int part)
{
    // The inverse of the faces table in partOfTriangle(): part 1 owns triangles 2 and 3, so its
    // entry is 2.
    static const int first[7] = {-1, 2, 0, 6, 4, 10, 8};
    return part >= 1 && part <= 6 ? first[part] : -1;
}

// Each side value is the cross product of an edge with the vector to the point. With y up, a
// clockwise triangle therefore contains no point, and a point on an edge of an anticlockwise one
// counts as inside.
bool containsPoint(const Vector3 &p0, const Vector3 &p1, const Vector3 &p2, float x, float y)
{
    const auto side = [x, y](const Vector3 &a, const Vector3 &b) {
        return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
    };
    return side(p0, p1) >= 0.0f && side(p1, p2) >= 0.0f && side(p2, p0) >= 0.0f;
}

} // namespace

KZViewGizmo::KZViewGizmo()
    : m_size(float(dpiScaled(28)))
    , m_positions(VertexCount)
    , m_vertexData(VertexCount * FloatsPerVertex, 0.0f)
{
    invalidateRotation();
    for (int i = 0; i < VertexCount; ++i)
        m_vertexData[i * FloatsPerVertex + 6] = 1.0f;
    // Buffers are made only if a context is current here, and as a pair: if either allocation
    // fails, both are dropped. Without them build() and hitTest() still work on the CPU copies,
    // while draw() does nothing.
    if (QOpenGLContext::currentContext()) {
        m_vertexBuffer = std::make_unique<KZOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
        m_indexBuffer = std::make_unique<KZOpenGLBuffer>(QOpenGLBuffer::IndexBuffer);
        const bool created =
            m_vertexBuffer->createAndAllocate(m_vertexData.constData(), VertexCount * FloatsPerVertex * 4)
            && m_indexBuffer->createAndAllocate(table().indices, IndexCount * 4);
        if (!created)
            destroyBuffers();
    }
}

KZViewGizmo::~KZViewGizmo()
{
    // Owners free the buffers with a context current (destroyBuffers); a buffer left here only
    // loses its wrapper.
}

void KZViewGizmo::destroyBuffers()
{
    // The GL objects are freed only with a context current, but the wrappers go either way, so
    // build() and draw() then find null pointers.
    for (auto *buffer : {&m_vertexBuffer, &m_indexBuffer}) {
        if (*buffer && QOpenGLContext::currentContext())
            (*buffer)->destroy();
        buffer->reset();
    }
}

void KZViewGizmo::invalidateRotation()
{
    // No real camera rotation equals this, so the stored value cannot match one until build()
    // records it.
    m_builtRotation = Vector3(FLT_MAX, FLT_MAX, FLT_MAX);
}

Vector3 KZViewGizmo::modelPosition(int vertex)
{
    if (vertex < 48) {
        const char *c = kGizmoCorners[vertex];
        return {cornerValue(c[0]), cornerValue(c[1]), cornerValue(c[2])};
    }
    // Vertices 48-87 are two copies of the outer ring edge and 88-127 two of the inner one, in
    // steps of 18 degrees. Vertex 53 is outer step 5, at 90 degrees: about (0, 0.804, -1.19).
    const bool outer = vertex < 88;
    int k = (vertex - 48) % kRingSteps;
    if (vertex >= 108 && k < 2)
        k = 1 - k;  // 108 and 109 hold I(1) and I(0)
    const double angle = 18.0 * k * kzangles::kPi / 180.0;
    const float r = outer ? 1.19f : 0.8211f;
    return {float(r * std::cos(angle)), outer ? 0.804409f : 0.5f, float(-r * std::sin(angle))};
}

const quint32 *KZViewGizmo::indexTable()
{
    return table().indices;
}

int KZViewGizmo::partOfTriangle(int triangle)
{
    static const int faces[12] = {2, 2, 1, 1, 4, 4, 3, 3, 6, 6, 5, 5};
    if (triangle < 0 || triangle >= TriangleCount)
        return NoPart;
    if (triangle < 12)
        return faces[triangle];
    if (triangle >= 44)
        return RingPart;
    // Parts 7 to 14 are the edges that touch a Z face; triangles 22 and 23, for instance, join +X
    // to -Z. The eight corners and the four edges between X and Y faces fall through to BodyPart.
    switch (triangle) {
    case 22: case 23: return 7;
    case 24: case 25: return 8;
    case 34: case 35: return 9;
    case 30: case 31: return 10;
    case 20: case 21: return 11;
    case 26: case 27: return 12;
    case 32: case 33: return 13;
    case 28: case 29: return 14;
    default: return BodyPart;
    }
}

// The camera must not be null. If the buffer cannot be mapped, the function returns before
// touching the stored positions, bounds and rotation, so the previous build stays in force.
void KZViewGizmo::build(const KZCameraNode *camera)
{
    float *mapped = nullptr;
    if (m_vertexBuffer) {
        m_vertexBuffer->bind();
        m_indexBuffer->bind();
        mapped = static_cast<float *>(m_vertexBuffer->map(QOpenGLBuffer::WriteOnly));
        if (!mapped) {
            m_indexBuffer->release();
            m_vertexBuffer->release();
            return;
        }
    }

    const float w = camera->width();
    const float h = camera->height();
    const Vector3 rotation = camera->rotation();
    // Turns degrees into half angles in radians, as a quaternion needs: 90 degrees gives the
    // cosine and sine of 45 degrees, about 0.707.
    const double halfDegree = kzangles::kPi / 360.0;
    const Quaternion qx(float(std::cos(-rotation.x * halfDegree)), float(std::sin(-rotation.x * halfDegree)), 0.0f, 0.0f);
    const Quaternion qy(float(std::cos(rotation.y * halfDegree)), 0.0f, float(std::sin(rotation.y * halfDegree)), 0.0f);
    Matrix4 transform;
    transform[0] = transform[5] = transform[10] = m_size;
    Matrix4 rotate;
    rotate.setRotation(qx * qy);
    transform = transform.mul(rotate);
    // Scales pixels to clip units, where the view spans 2: at w = 800 one pixel is 0.0025. The
    // minus sign flips y. An empty view skips this, which avoids dividing by zero.
    if (w > 0.0f && h > 0.0f) {
        Matrix4 project;
        project[0] = 2.0f / w;
        project[5] = -2.0f / h;
        project[10] = 0.002f;
        transform = transform.mul(project);
    }

    // In pixels from the top left. If dpiScaled() leaves its values unchanged, a size of 28 and w
    // = 800 give x = 800 - 28 - 16 = 756 and offsetX = 2 * 756 / 800 - 1 = 0.89.
    m_centre = Vector3(w - m_size - float(dpiScaled(16)), m_size + float(dpiScaled(36)), 0.0f);
    const float offsetX = w > 0.0f ? 2.0f * m_centre.x / w - 1.0f : 0.0f;
    const float offsetY = h > 0.0f ? 1.0f - 2.0f * m_centre.y / h : 0.0f;
    const float alpha = m_hovered ? 0.5f : 0.3f;

    float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
    for (int i = 0; i < VertexCount; ++i) {
        Vector3 v = modelPosition(i);
        v.mul(transform);
        v.x += offsetX;
        v.y += offsetY;
        m_positions[i] = v;
        const Rgb c = vertexColor(i);
        float *out = m_vertexData.data() + i * FloatsPerVertex;
        const float values[FloatsPerVertex] = {v.x, v.y, v.z, c.r, c.g, c.b, alpha};
        std::memcpy(out, values, sizeof values);
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }

    // Makes the hovered face or ring opaque. Part 1 starts at triangle 2, so indices 6 to 11 light
    // vertices 16, 19, 21 and 22. Edges and body get no highlight of their own, only the general
    // alpha of 0.5.
    const int first = firstTriangleOfFace(m_hoverPart);
    if (first >= 0) {
        for (int n = first * 3; n < first * 3 + 6; ++n)
            m_vertexData[int(table().indices[n]) * FloatsPerVertex + 6] = 1.0f;
    } else if (m_hoverPart == RingPart) {
        for (int i = 48; i < VertexCount; ++i)
            m_vertexData[i * FloatsPerVertex + 6] = 1.0f;
    }

    // In clip units with y up, so top() holds the smallest y and bottom() the largest; hitTest()
    // compares accordingly.
    m_bounds = QRectF(QPointF(minX, minY), QPointF(maxX, maxY));
    if (mapped) {
        std::memcpy(mapped, m_vertexData.constData(), size_t(m_vertexData.size()) * sizeof(float));
        m_vertexBuffer->unmap();
        m_indexBuffer->release();
        m_vertexBuffer->release();
    }
    m_builtRotation = rotation;
    ++m_buildCount;
}

int KZViewGizmo::hitTest(const KZCameraNode *camera, float x, float y)
{
    const float w = camera->width();
    const float h = camera->height();
    const bool usable = w > 0.0f && h > 0.0f;
    // Pixels to clip units, matching the stored positions: x = 756 at w = 800 gives 0.89. y is
    // flipped because pixels count downwards.
    const float nx = usable ? 2.0f * x / w - 1.0f : 0.0f;
    const float ny = usable ? 1.0f - 2.0f * y / h : 0.0f;
    const bool inside = usable && nx >= m_bounds.left() && nx <= m_bounds.right()
                        && ny >= m_bounds.top() && ny <= m_bounds.bottom();
    if (!inside) {
        if (m_hovered && m_hoverPart == NoPart)
            return NoPart;
        // Cleared before the rebuild, because build() chooses its alpha values from these two
        // fields.
        m_hovered = false;
        m_hoverPart = NoPart;
        build(camera);
        return NoPart;
    }

    const quint32 *indices = table().indices;
    // The first match in table order wins, without comparing depth: faces come before the chamfer,
    // and the chamfer before the ring.
    for (int t = 0; t < TriangleCount; ++t) {
        const Vector3 &p0 = m_positions[int(indices[3 * t])];
        const Vector3 &p1 = m_positions[int(indices[3 * t + 1])];
        const Vector3 &p2 = m_positions[int(indices[3 * t + 2])];
        // Twice the signed area in clip units; a negative value means the triangle runs clockwise
        // and is skipped.
        const float turn = (p1.x - p0.x) * (p2.y - p1.y) - (p1.y - p0.y) * (p2.x - p1.x);
        if (turn < 0.0f || !containsPoint(p0, p1, p2, nx, ny))
            continue;
        const int part = partOfTriangle(t);
        if (!m_hovered || part != m_hoverPart) {
            m_hovered = true;
            m_hoverPart = part;
            // Overwrites the positions that p0 to p2 refer to, so they must not be read after
            // this.
            build(camera);
        }
        return m_hoverPart;
    }
    // Between the ring and the cube: the last part stays.
    return m_hoverPart;
}

void KZViewGizmo::draw(KZOpenGLShaderProgram *program)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    // The two buffers are created and dropped together, so testing one covers both.
    if (!context || !program || !m_vertexBuffer || !program->bindLinked())
        return;
    QOpenGLFunctions *f = context->functions();
    f->glFrontFace(GL_CW);
    f->glEnable(GL_CULL_FACE);
    f->glCullFace(GL_BACK);
    // build() already left the vertices in clip coordinates, so the program must not transform
    // them again.
    const Matrix4 identity;
    program->setVertMatrix(identity.data());
    m_vertexBuffer->bind();
    m_indexBuffer->bind();
    program->enableAttributeArray("vertex");
    // One vertex is 7 floats, 28 bytes: position at 0, then colour with alpha at 12.
    program->setAttributeBuffer("vertex", GL_FLOAT, 0, 3, FloatsPerVertex * 4);
    program->enableAttributeArray("color");
    program->setAttributeBuffer("color", GL_FLOAT, 12, 4, FloatsPerVertex * 4);
    f->glDrawElements(GL_TRIANGLES, IndexCount, GL_UNSIGNED_INT, nullptr);
    program->disableAttributeArray("vertex");
    program->disableAttributeArray("color");
    m_indexBuffer->release();
    m_vertexBuffer->release();
    program->release();
    // Leaves culling off and anticlockwise fronts, whatever was set before the call.
    f->glDisable(GL_CULL_FACE);
    f->glFrontFace(GL_CCW);
}
