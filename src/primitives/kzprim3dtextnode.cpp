#include "primitives/kzprim3dtextnode.h"

#include "app/kzallocationcheck.h"
#include "app/kzmemory.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"

#include <QDebug>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLocale>
#include <QPainterPath>
#include <QTransform>
#include <qopengl.h>

#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

namespace kzprim3dtext {

// What the tessellator's callbacks collect for one build: the corners of the triangles it
// reports (taken as floats), the crossing points it asks for, and its first error.
struct TessCollect
{
    GLenum type = 0;
    std::vector<zvm::Vector2> corners;
    std::deque<std::array<GLdouble, 3>> crossings;
    GLenum error = 0;
};

void APIENTRY tessBegin(GLenum type, void *data)
{
    static_cast<TessCollect *>(data)->type = type;
}

void APIENTRY tessVertex(void *vertex, void *data)
{
    auto *collect = static_cast<TessCollect *>(data);
    // Only separate triangles are taken (the edge-flag callback makes the tessellator give them).
    if (collect->type != GL_TRIANGLES)
        return;
    const auto *xyz = static_cast<const GLdouble *>(vertex);
    collect->corners.push_back(zvm::Vector2(float(xyz[0]), float(xyz[1])));
}

void APIENTRY tessEnd(void *data)
{
    static_cast<TessCollect *>(data)->type = 0;
}

void APIENTRY tessError(GLenum error, void *data)
{
    auto *collect = static_cast<TessCollect *>(data);
    if (!collect->error)
        collect->error = error;
}

void APIENTRY tessEdgeFlag(GLboolean, void *)
{
}

// Contours that cross each other: the crossing becomes a vertex of its own, kept by the build.
void APIENTRY tessCombine(GLdouble coords[3], void *[4], GLfloat[4], void **out, void *data)
{
    auto *collect = static_cast<TessCollect *>(data);
    collect->crossings.push_back({coords[0], coords[1], coords[2]});
    *out = collect->crossings.back().data();
}

// A position key for exact matching (-0 and +0 are one position).
quint64 positionKey(const zvm::Vector2 &p)
{
    const float x = p.x + 0.0f;
    const float y = p.y + 0.0f;
    quint32 bx, by;
    std::memcpy(&bx, &x, 4);
    std::memcpy(&by, &y, 4);
    return (quint64(bx) << 32) | by;
}

struct LocalFace
{
    int count = 3;
    qint32 v[4] = {0, 0, 0, 0};
    zvm::Vector2 uv[4];
};

void reverseFace(LocalFace &face)
{
    const int a = 1;
    const int b = face.count == 4 ? 3 : 2;
    std::swap(face.v[a], face.v[b]);
    std::swap(face.uv[a], face.uv[b]);
}

// The text's cap as the tessellator leaves it, welded: its distinct corner positions (outline
// units, y down) and its triangles on them, with each corner's outline position as UV.
struct TextCap
{
    std::vector<zvm::Vector2> unique;
    std::vector<LocalFace> faces;
};

// The outlines in runs whose x ranges overlap one another (a word's glyphs): runs apart fill
// apart, and the tessellator's work grows faster than its input, so each run is a polygon of its
// own. Each run lists its outlines' indices.
std::vector<std::vector<int>> overlappingRuns(const QList<QPolygonF> &outlines)
{
    std::vector<std::pair<qreal, qreal>> ranges;
    std::vector<int> order;
    for (int i = 0; i < outlines.size(); ++i) {
        const QRectF box = outlines.at(i).boundingRect();
        ranges.emplace_back(box.left(), box.right());
        order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return ranges[size_t(a)].first < ranges[size_t(b)].first; });
    std::vector<std::vector<int>> runs;
    qreal right = 0.0;
    for (const int i : order) {
        // A range that is not a number joins the run before it.
        if (runs.empty() || ranges[size_t(i)].first > right) {
            runs.emplace_back();
            right = ranges[size_t(i)].second;
        }
        runs.back().push_back(i);
        right = std::max(right, ranges[size_t(i)].second);
    }
    return runs;
}

// Tessellates the outlines into the cap's triangles (a polygon per run of overlapping outlines,
// one contour per outline, odd winding rule), collecting them and the first error; false without
// a tessellator.
bool tessellateCap(const QList<QPolygonF> &outlines, TessCollect &collect)
{
    int pointCount = 0;
    for (const QPolygonF &outline : outlines)
        pointCount += outline.size();
    std::vector<std::array<GLdouble, 3>> points;
    points.reserve(size_t(pointCount));  // the tessellator keeps pointers into it
    GLUtesselator *tess = gluNewTess();
    if (!tess)
        return false;
    gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<_GLUfuncptr>(&tessBegin));
    gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<_GLUfuncptr>(&tessVertex));
    gluTessCallback(tess, GLU_TESS_END_DATA, reinterpret_cast<_GLUfuncptr>(&tessEnd));
    gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<_GLUfuncptr>(&tessError));
    gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<_GLUfuncptr>(&tessEdgeFlag));
    gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<_GLUfuncptr>(&tessCombine));
    for (const std::vector<int> &run : overlappingRuns(outlines)) {
        gluTessBeginPolygon(tess, &collect);
        for (const int i : run) {
            gluTessBeginContour(tess);
            for (const QPointF &p : outlines.at(i)) {
                points.push_back({p.x(), p.y(), 0.0});
                gluTessVertex(tess, points.back().data(), points.back().data());
            }
            gluTessEndContour(tess);
        }
        gluTessEndPolygon(tess);
    }
    gluDeleteTess(tess);
    return true;
}

// Corners match the first vertex with exactly their position (a hash instead of a scan). A
// triangle whose corners fall on one another adds no face.
TextCap weldCap(const std::vector<zvm::Vector2> &corners)
{
    TextCap cap;
    QHash<quint64, qint32> firstOf;
    firstOf.reserve(int(corners.size()));
    cap.faces.reserve(corners.size() / 3);
    for (size_t t = 0; t + 2 < corners.size(); t += 3) {
        LocalFace face;
        for (int c = 0; c < 3; ++c) {
            const zvm::Vector2 &p = corners[t + size_t(c)];
            auto it = firstOf.find(positionKey(p));
            if (it == firstOf.end()) {
                it = firstOf.insert(positionKey(p), qint32(cap.unique.size()));
                cap.unique.push_back(p);
            }
            face.v[c] = it.value();
            face.uv[c] = p;
        }
        if (face.v[0] == face.v[1] || face.v[1] == face.v[2] || face.v[0] == face.v[2])
            continue;
        cap.faces.push_back(face);
    }
    return cap;
}

// The cap's positions upright (y up), 50 units per line of height h, shifted for the alignment
// (W is the text's right edge); its UVs scaled alike, across the text's width.
std::vector<zvm::Vector3> layOutCap(TextCap &cap, float h, int alignment)
{
    float W = FLT_MIN;
    std::vector<zvm::Vector3> local(cap.unique.size());
    for (size_t i = 0; i < cap.unique.size(); ++i) {
        zvm::Vector3 v(cap.unique[i].x, -cap.unique[i].y, 0.0f);
        if (h != 0.0f)
            v = zvm::Vector3(v.x / h, v.y / h, v.z / h);
        v = zvm::Vector3(v.x * 50.0f, v.y * 50.0f, v.z * 50.0f);
        W = std::max(W, v.x);
        local[i] = v;
    }
    for (LocalFace &face : cap.faces) {
        for (int c = 0; c < 3; ++c) {
            zvm::Vector2 &uv = face.uv[c];
            if (h != 0.0f)
                uv = zvm::Vector2(uv.x / h, uv.y / h);
            uv = zvm::Vector2(uv.x * 50.0f, uv.y * 50.0f);
            if (W != 0.0f)
                uv = zvm::Vector2(uv.x / W, uv.y / W);
            uv.y += 1.0f;
        }
    }
    const float shift = alignment == Qt::AlignRight ? W : alignment == Qt::AlignHCenter ? W / 2.0f : 0.0f;
    if (shift != 0.0f)
        for (zvm::Vector3 &v : local)
            v.x -= shift;
    return local;
}

// Drops the vertices no triangle uses, keeping the order of the rest: returns their positions
// (room left for the second cap's, as many again) and renumbers the cap's faces.
std::vector<zvm::Vector3> keepUsedVertices(TextCap &cap, const std::vector<zvm::Vector3> &local)
{
    std::vector<qint32> renumber(cap.unique.size(), -1);
    for (const LocalFace &face : cap.faces)
        for (int c = 0; c < 3; ++c)
            renumber[size_t(face.v[c])] = 0;
    qint32 n = 0;
    for (qint32 &index : renumber)
        if (index == 0)
            index = n++;
    std::vector<zvm::Vector3> positions(size_t(2 * n));
    for (size_t i = 0; i < cap.unique.size(); ++i)
        if (renumber[i] >= 0)
            positions[size_t(renumber[i])] = local[i];
    for (LocalFace &face : cap.faces)
        for (int c = 0; c < 3; ++c)
            face.v[c] = renumber[size_t(face.v[c])];
    return positions;
}

// The solid: the second cap's vertices depth further along z, then after the cap the side walls
// along the outline edges (those of one triangle only), then the second cap's faces, turned the
// other way.
std::vector<LocalFace> extrudeCap(const std::vector<LocalFace> &cap, std::vector<zvm::Vector3> &positions,
                                  float depth)
{
    const qint32 n = qint32(positions.size() / 2);
    for (qint32 i = 0; i < n; ++i) {
        const zvm::Vector3 &p = positions[size_t(i)];
        positions[size_t(i + n)] = zvm::Vector3(p.x, p.y, p.z + depth);
    }
    QHash<quint64, int> edgeUse;
    edgeUse.reserve(int(cap.size()) * 3);
    for (const LocalFace &face : cap)
        for (int c = 0; c < 3; ++c)
            ++edgeUse[KZEdge::makeKey(face.v[c], face.v[(c + 1) % 3])];
    std::vector<LocalFace> faces(cap);
    for (const LocalFace &face : cap) {
        for (int c = 0; c < 3; ++c) {
            const int k = (c + 1) % 3;
            if (edgeUse.value(KZEdge::makeKey(face.v[c], face.v[k])) != 1)
                continue;
            LocalFace side;
            side.count = 4;
            const qint32 a = face.v[c];
            const qint32 b = face.v[k];
            const qint32 sideCorners[4] = {a, a + n, b + n, b};
            std::copy(sideCorners, sideCorners + 4, side.v);
            side.uv[0] = side.uv[1] = face.uv[c];
            side.uv[2] = side.uv[3] = face.uv[k];
            faces.push_back(side);
        }
    }
    for (const LocalFace &face : cap) {
        LocalFace back = face;
        std::swap(back.v[1], back.v[2]);
        std::swap(back.uv[1], back.uv[2]);
        for (int c = 0; c < 3; ++c)
            back.v[c] += n;
        faces.push_back(back);
    }
    return faces;
}

// The cap at z = 0 faces -z whatever winding the tessellator chose. All cap triangles (the first
// capFaces faces) wind alike; the first one with an area decides (one of three points in a row has
// no direction).
void faceCapDown(std::vector<LocalFace> &faces, size_t capFaces, const std::vector<zvm::Vector3> &positions)
{
    for (size_t f = 0; f < capFaces; ++f) {
        const LocalFace &face = faces[f];
        const zvm::Vector3 c0 = positions[size_t(face.v[0])];
        const zvm::Vector3 c1 = positions[size_t(face.v[1])];
        const zvm::Vector3 c2 = positions[size_t(face.v[2])];
        const zvm::Vector3 cross = (c1 - c0).cross(c2 - c1);
        if (cross.z == 0.0f)
            continue;
        // The outward normal is -cross: +z means the cap faces the wrong way.
        if (cross.z < 0.0f)
            for (LocalFace &each : faces)
                reverseFace(each);
        break;
    }
}

} // namespace kzprim3dtext

KZPrim3DTextNode::KZPrim3DTextNode()
    : m_text(QStringLiteral("3DText"))
    , m_font(QGuiApplication::font())
{
    setNodeType(N_PTEXT);
    setName(tr("3DText"));
    setVisible(true);
    setLocked(false);
    m_font.setPixelSize(20);
    // The family the system resolves the application's font to (the fontconfig default on
    // Linux), so that the font box can show it.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        m_font.setFamily(QFontInfo(m_font).family());
    setOutputMesh(new KZMeshNode);
    regenerate();
}

KZPrim3DTextNode::~KZPrim3DTextNode() = default;

QList<QPolygonF> KZPrim3DTextNode::textOutlines(const QString &text, const QFont &font)
{
    // Fonts need the GUI application; without one (a command-line run) there are no outlines.
    if (text.isEmpty() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return {};
    QPainterPath path;
    path.addText(QPointF(0.0, 0.0), font, text);
    return path.toSubpathPolygons(QTransform());
}

qreal KZPrim3DTextNode::lineHeight(const QFont &font)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return 0.0;
    const int pixelSize = font.pixelSize();
    if (pixelSize <= 0)
        return QFontMetricsF(font).height();
    QFont reference(font);
    reference.setPixelSize(1000);
    return QFontMetricsF(reference).height() * pixelSize / 1000.0;
}

void KZPrim3DTextNode::buildMesh(const QString &text, const QFont &font, float depth, int alignment)
{
    if (!outputMesh() || !std::isfinite(depth))
        return;
    const QList<QPolygonF> outlines = textOutlines(text, font);
    buildMeshFromOutlines(outlines, outlines.isEmpty() ? 0.0 : lineHeight(font), depth, alignment);
}

void KZPrim3DTextNode::buildMeshFromOutlines(const QList<QPolygonF> &outlines, qreal lineHeight, float depth,
                                             int alignment)
{
    KZMeshNode *mesh = outputMesh();
    if (!mesh || !std::isfinite(depth))
        return;
    m_problem.clear();
    mesh->clear();
    if (outlines.isEmpty()) {
        m_shown.clear();
        return;
    }
    qint64 points = 0;
    for (const QPolygonF &outline : outlines)
        points += outline.size();
    if (points > MostOutlinePoints) {
        const QLocale locale;
        reportProblem(tr("%1 is not built: its outlines have %2 points, more than the %3 a text may have; "
                         "use a shorter text or a smaller Segment.")
                          .arg(name(), locale.toString(points), locale.toString(MostOutlinePoints)));
        mesh->setDirty(KZMeshNode::DirtyAll);
        return;
    }
    size_t longestRun = 0;
    for (const std::vector<int> &run : kzprim3dtext::overlappingRuns(outlines))
        longestRun = std::max(longestRun, run.size());
    if (longestRun > size_t(MostRunOutlines)) {
        const QLocale locale;
        reportProblem(tr("%1 is not built: %2 of its outlines overlap one another, more than the %3 a text may "
                         "stack; use a shorter word or fewer marks on one letter.")
                          .arg(name(), locale.toString(qint64(longestRun)), locale.toString(MostRunOutlines)));
        mesh->setDirty(KZMeshNode::DirtyAll);
        return;
    }
    try {
        buildSolid(outlines, lineHeight, depth, alignment);
    } catch (const std::bad_alloc &) {
        mesh->clear();
        mesh->setDirty(KZMeshNode::DirtyAll);
        kzmemory::returnFreeMemory();
        reportProblem(tr("Not enough memory to build %1; it shows nothing.").arg(name()));
    }
    if (m_problem.isEmpty())
        m_shown.clear();
}

void KZPrim3DTextNode::reportProblem(const QString &text)
{
    m_problem = text;
    // A file's text is built twice as it is read (its parameters, then its transform).
    if (text == m_shown)
        return;
    m_shown = text;
    qWarning().noquote() << text;
    if (KZSolution *solution = KZSolution::instance())
        solution->message(text, 1);
}

void KZPrim3DTextNode::buildSolid(const QList<QPolygonF> &outlines, qreal lineHeight, float depth, int alignment)
{
    using namespace kzprim3dtext;
    KZMeshNode *mesh = outputMesh();

    TessCollect collect;
    if (!tessellateCap(outlines, collect))
        return;
    if (collect.error) {
        qWarning().noquote() << QStringLiteral("%1: text tessellation failed: %2")
                                    .arg(name(), QString::fromLatin1(reinterpret_cast<const char *>(
                                                     gluErrorString(collect.error))));
    }
    TextCap cap = weldCap(collect.corners);
    if (cap.faces.empty())
        return;
    const std::vector<zvm::Vector3> local = layOutCap(cap, float(lineHeight), alignment);
    std::vector<zvm::Vector3> positions = keepUsedVertices(cap, local);
    std::vector<LocalFace> faces = extrudeCap(cap.faces, positions, depth);
    faceCapDown(faces, cap.faces.size(), positions);

    std::vector<qint32> counts(faces.size());
    std::vector<qint32> cornerList(faces.size() * 4);
    for (size_t f = 0; f < faces.size(); ++f) {
        counts[f] = faces[f].count;
        std::copy(faces[f].v, faces[f].v + 4, cornerList.begin() + std::ptrdiff_t(4 * f));
    }
    mesh->buildFaces(int(positions.size()), int(faces.size()), counts.data(), cornerList.data());
    kzmemory::allocationCheck(kzmemory::CheckSite::Build);
    for (size_t i = 0; i < positions.size(); ++i)
        mesh->vertexAt(int(i))->position = placeVertex(positions[i]);
    for (size_t f = 0; f < faces.size(); ++f) {
        KZFace *face = mesh->faceAt(int(f));
        std::copy(faces[f].uv, faces[f].uv + 4, face->uvs);
        face->shaderIndex = shaderIndex();
    }
    mesh->setSmoothAngle(45.0f);
    mesh->setDirty(KZMeshNode::DirtyAll);
}

void KZPrim3DTextNode::regenerate()
{
    buildMesh(m_text, m_font, m_depth, m_alignment);
}

bool KZPrim3DTextNode::setParameters(const QString &text, const QFont &font, float depth, int alignment)
{
    if (!std::isfinite(depth))
        return false;
    m_text = text;
    m_font = font;
    m_depth = depth;
    m_alignment = alignment;
    regenerate();
    return true;
}

std::unique_ptr<KZPrimitiveNode> KZPrim3DTextNode::clone() const
{
    auto copy = std::make_unique<KZPrim3DTextNode>();
    copy->m_text = m_text;
    copy->m_font = m_font;
    copy->m_depth = m_depth;
    copy->m_alignment = m_alignment;
    finishClone(copy.get());
    return copy;
}
