/*
 * Generates the lines of a reference grid, either centred in the scene or as a UV square, and
 * draws them from OpenGL buffers. The setters only check and store; updateBuffers then builds the
 * vertex array and uploads it if a context is current. Otherwise the upload stays pending and draw
 * makes up for it. The UV build also fills the lists of points that nearestSnapPoint searches,
 * which the scene grid leaves empty.
 */
#include "render/kzgridnode.h"

#include "render/kzopenglbuffer.h"
#include "scene/kznodetype.h"
#include "scene/kzsettings.h"

#include <QColor>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>

#include <cmath>

namespace {

// Display colour slots of the preferences.
enum {
    GridBaseColor = 2,
    GridXColor = 3,
    GridYColor = 4,
    GridZColor = 5,
    GridUVColor = 6
};

const float kUVSize = 100.0f;
const float kDefaultSnapMargin = 3.0f;

// The display colour of the preferences as four floats; the fallback when there are no
// preferences.
void readColor(int slot, const float fallback[4], float out[4])
{
    const KZSettings *settings = KZSettings::instance();
    if (!settings) {
        std::copy(fallback, fallback + 4, out);
        return;
    }
    const QColor color = settings->displayColor(slot);
    out[0] = float(color.redF());
    out[1] = float(color.greenF());
    out[2] = float(color.blueF());
    out[3] = float(color.alphaF());
}

} // namespace

KZGridNode::KZGridNode()
{
    setNodeType(N_GRID);
}

KZGridNode::~KZGridNode()
{
    // Without a current context the GL objects are freed once a context of their group is.
    if (m_vertexBuffer)
        m_vertexBuffer->destroy();
    if (m_indexBuffer)
        m_indexBuffer->destroy();
}

bool KZGridNode::setCells(int cells)
{
    if (cells < 1 || cells > MaxCells)
        return false;
    m_cells = cells;
    return true;
}

bool KZGridNode::setSpacing(float spacing)
{
    // Written as a negated comparison so that NaN is refused as well.
    if (!(spacing > 0.0f) || !std::isfinite(spacing))
        return false;
    m_spacing = spacing;
    return true;
}

bool KZGridNode::setPlane(int plane)
{
    if (plane < GroundPlane || plane > SidePlane)
        return false;
    m_plane = plane;
    return true;
}

void KZGridNode::updateBuffers()
{
    if (m_uvGrid)
        buildUVGrid();
    else
        build3DGrid();
    // Set before the upload, which clears it on success. It is separate from m_dirty: the vertex
    // array is up to date after this call even if the GL buffers still have to wait for a context.
    m_uploadPending = true;
    if (QOpenGLContext::currentContext())
        uploadBuffers();
    m_dirty = 0;
}

void KZGridNode::allocateBuffers()
{
    // Each of the m_cells + 1 steps has two lines of two vertices, and the scene grid adds two
    // axis lines. Ten cells need 48 vertices, or 44 as a UV grid. The count has to match what the
    // builders write, because setVertex writes into existing elements.
    m_vertexCount = 4 * m_cells + 4 + (m_uvGrid ? 0 : 4);
    m_vertices.fill(KZLineVertex(), m_vertexCount);
}

zvm::Vector3 KZGridNode::onPlane(float first, float second) const
{
    // The first coordinate runs along x on the ground and front planes but along z on the side
    // plane; the second is z on the ground and y otherwise.
    switch (m_plane) {
    case GroundPlane:
        return {first, 0.0f, second};
    case SidePlane:
        return {0.0f, second, first};
    default:
        return {first, second, 0.0f};
    }
}

void KZGridNode::setVertex(int index, const zvm::Vector3 &position, const float color[4])
{
    KZLineVertex &vertex = m_vertices[index];
    vertex.position[0] = position.x;
    vertex.position[1] = position.y;
    vertex.position[2] = position.z;
    std::copy(color, color + 4, vertex.color);
    vertex.status = 0.0f;
}

void KZGridNode::build3DGrid()
{
    readColor(GridBaseColor, m_color, m_color);
    allocateBuffers();
    m_intersections.clear();
    m_centres.clear();

    // Half the side length, so the grid is centred on the origin. Ten cells of spacing 2 give h =
    // 10, and step i = 5 lies at c = 0, where its two lines run from 0 to -10.
    const float h = float(m_cells) * m_spacing / 2.0f;
    m_halfSize = h;
    int v = 0;
    for (int i = 0; i <= m_cells; ++i) {
        const float c = -h + float(i) * m_spacing;
        // The centre lines draw only their negative halves in the grid colour; the axis lines
        // below draw the positive ones.
        const float start = i == m_cells / 2 ? 0.0f : h;
        setVertex(v++, onPlane(c, start), m_color);
        setVertex(v++, onPlane(c, -h), m_color);
        setVertex(v++, onPlane(start, c), m_color);
        setVertex(v++, onPlane(-h, c), m_color);
    }

    // m_color already holds the grid colour, so without preferences the axes are drawn in that
    // colour too.
    float x[4], y[4], z[4];
    readColor(GridXColor, m_color, x);
    readColor(GridYColor, m_color, y);
    readColor(GridZColor, m_color, z);
    const zvm::Vector3 origin;
    const zvm::Vector3 alongX(h, 0.0f, 0.0f), alongY(0.0f, h, 0.0f), alongZ(0.0f, 0.0f, h);
    struct Axis
    {
        zvm::Vector3 end;
        const float *color;
    };
    Axis axes[2];
    switch (m_plane) {
    case GroundPlane:
        axes[0] = {alongZ, z};
        axes[1] = {alongX, x};
        break;
    case SidePlane:
        axes[0] = {alongZ, z};
        axes[1] = {alongY, y};
        break;
    default:
        axes[0] = {alongX, x};
        axes[1] = {alongY, y};
        break;
    }
    // These four vertices fill the last places reserved by allocateBuffers.
    for (const Axis &axis : axes) {
        setVertex(v++, origin, axis.color);
        setVertex(v++, axis.end, axis.color);
    }
}

void KZGridNode::buildUVGrid()
{
    allocateBuffers();
    readColor(GridUVColor, m_color, m_color);
    // Holds the side of the whole square from here on, not the cell size, and replaces the value
    // given to setSpacing.
    m_spacing = kUVSize;
    const float step = kUVSize / float(m_cells);
    // The last line lies exactly on the far edge.
    auto at = [this, step](int i) { return i == m_cells ? kUVSize : float(i) * step; };

    int v = 0;
    for (int i = 0; i <= m_cells; ++i) {
        const float a = at(i);
        setVertex(v++, {a, 0.0f, 0.0f}, m_color);
        setVertex(v++, {a, kUVSize, 0.0f}, m_color);
        setVertex(v++, {0.0f, a, 0.0f}, m_color);
        setVertex(v++, {kUVSize, a, 0.0f}, m_color);
    }

    auto stored = [this](float u, float w) -> zvm::Vector3 {
        switch (m_plane) {
        case GroundPlane:
            return {u, 0.0f, w};
        case SidePlane:
            return {0.0f, w, u};
        default:
            return {u, w, 0.0f};
        }
    };
    // Ten cells give a step of 10, with 121 intersections from 0 to 100 and 100 centres, the first
    // at 5, 5. Both lists are filled at every build, so switching m_snapToCentres needs no
    // rebuild.
    m_intersections.clear();
    m_intersections.reserve((m_cells + 1) * (m_cells + 1));
    for (int i = 0; i <= m_cells; ++i) {
        for (int j = 0; j <= m_cells; ++j)
            m_intersections.append(stored(at(i), at(j)));
    }
    m_centres.clear();
    m_centres.reserve(m_cells * m_cells);
    for (int i = 0; i < m_cells; ++i) {
        for (int j = 0; j < m_cells; ++j)
            m_centres.append(stored((float(i) + 0.5f) * step, (float(j) + 0.5f) * step));
    }
}

// Needs a current context, which both callers check.
void KZGridNode::uploadBuffers()
{
    // Both buffers are made anew at every build.
    if (m_vertexBuffer)
        m_vertexBuffer->destroy();
    if (m_indexBuffer)
        m_indexBuffer->destroy();
    m_vertexBuffer = std::make_unique<KZOpenGLBuffer>(QOpenGLBuffer::VertexBuffer);
    m_indexBuffer = std::make_unique<KZOpenGLBuffer>(QOpenGLBuffer::IndexBuffer);

    // No vertex is shared between lines, so the indices simply count up.
    QVector<quint32> indices(m_vertexCount);
    for (int i = 0; i < m_vertexCount; ++i)
        indices[i] = quint32(i);
    const bool created =
        m_vertexBuffer->createAndAllocate(m_vertices.constData(), m_vertexCount * int(sizeof(KZLineVertex)))
        && m_indexBuffer->createAndAllocate(indices.constData(), m_vertexCount * int(sizeof(quint32)));
    // After a failure the flag stays set, and the next draw tries again.
    m_uploadPending = !created;
}

// The program is not bound here, so the caller has to have bound it.
void KZGridNode::draw(QOpenGLShaderProgram *program)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    if (!program || !context)
        return;
    if (m_uploadPending)
        uploadBuffers();
    if (m_uploadPending || m_vertexCount == 0)
        return;

    // The vertex buffer has to be bound before setAttributeBuffer, whose offsets refer to the
    // bound buffer; the index buffer is what the null pointer in glDrawElements reads from.
    m_vertexBuffer->bind();
    m_indexBuffer->bind();
    const int vertexLocation = program->attributeLocation("vertex");
    const int colorLocation = program->attributeLocation("color");
    // The location is -1 when the program has no such active attribute; it is then skipped.
    if (vertexLocation >= 0) {
        program->enableAttributeArray(vertexLocation);
        program->setAttributeBuffer(vertexLocation, GL_FLOAT, KZLineVertex::PositionOffset, 3,
                                    int(sizeof(KZLineVertex)));
    }
    if (colorLocation >= 0) {
        program->enableAttributeArray(colorLocation);
        program->setAttributeBuffer(colorLocation, GL_FLOAT, KZLineVertex::ColorOffset, 4,
                                    int(sizeof(KZLineVertex)));
    }
    context->functions()->glDrawElements(GL_LINES, m_vertexCount, GL_UNSIGNED_INT, nullptr);
    if (vertexLocation >= 0)
        program->disableAttributeArray(vertexLocation);
    if (colorLocation >= 0)
        program->disableAttributeArray(colorLocation);
    m_vertexBuffer->release();
    m_indexBuffer->release();
}

bool KZGridNode::nearestSnapPoint(float x, float y, zvm::Vector3 &out) const
{
    if (!m_uvGrid)
        return false;
    const KZSettings *settings = KZSettings::instance();
    const float margin = settings ? settings->uvSnapMargin : kDefaultSnapMargin;
    const QVector<zvm::Vector3> &points = m_snapToCentres ? m_centres : m_intersections;

    // Compares squared distances, which avoids the root. With a margin of 3 the limit is 9: from
    // 11, 12 the point 10, 10 is at 5 and qualifies, while a point exactly 3 away does not. Among
    // equally near points the first in the list wins.
    float best = margin * margin;
    const zvm::Vector3 *found = nullptr;
    for (const zvm::Vector3 &point : points) {
        const float dx = point.x - x;
        const float dy = point.y - y;
        const float distance = dx * dx + dy * dy;
        if (distance < best) {
            best = distance;
            found = &point;
        }
    }
    // out is left untouched when no point is near enough.
    if (!found)
        return false;
    out = *found;
    return true;
}
