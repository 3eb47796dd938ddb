/*
 * Bends a mesh with a box-shaped lattice of control points. buildLattice lays out the regular
 * lattice and the box frame; modify refreshes the six box planes, checks that the lattice is whole
 * and sends every vertex through deformed. There a point inside the box is turned into three
 * fractions along the box axes and replaced by the Bernstein-weighted sum of the control points,
 * mixed with the original by the power. Positions come from the input each time, so repeated runs
 * do not compound.
 */
#include "modifiers/kzmodffdnode.h"

#include "scene/kzsettings.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiertags.h"
#include "rig/kztagboneweight.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetype.h"
#include "scene/kzvariantnode.h"

#include <QColor>

#include <cmath>

namespace {

// Points this far outside a plane still count as inside, so that rounding does not drop vertices
// lying on the box faces.
constexpr float kOutsideTolerance = 0.0001f;
constexpr float kTinyScale = 1.1920929e-7f;

float reciprocal(float value)
{
    // Zero in, zero out: a collapsed axis gives the fraction 0 and not infinity.
    return value != 0.0f ? 1.0f / value : 0.0f;
}

// x^e, with e = 2 a plain square.
float power(float x, int e)
{
    // pow(0, 0) is 1, which the end weights need: at x = 0 the weight for k = 0 must be 1. The
    // exponent is a whole number, so a base slightly below zero still gives a real result.
    return e == 2 ? x * x : std::pow(x, float(e));
}

// 12! is the largest factorial a 32-bit int holds, so the callers' degree, divisions - 1, must not
// exceed 12.
int factorial(int n)
{
    int f = 1;
    for (int i = 2; i <= n; ++i)
        f *= i;
    return f;
}

// The Bernstein weights B_r^k(x) for k = 0..r.
void bernstein(int r, float x, float *out)
{
    // Writes r + 1 values that sum to 1. For r = 2 and x = 0.25 they are 0.5625, 0.375 and 0.0625;
    // weighting evenly spaced points 0, 0.5 and 1 with them returns 0.25, which is why an
    // untouched lattice leaves the mesh as it is.
    for (int k = 0; k <= r; ++k) {
        const float binomial = float(double(factorial(r)) / double(factorial(k) * factorial(r - k)));
        out[k] = binomial * power(1.0f - x, r - k) * power(x, k);
    }
}

// Scale, rotation, translation, in this order; deformed undoes them in reverse.
zvm::Vector3 placed(const zvm::Vector3 &local, const KZNullNode &node)
{
    zvm::Vector3 p(local.x * node.scale.x, local.y * node.scale.y, local.z * node.scale.z);
    p.mul(node.rotation);
    return p + node.translation;
}

bool finitePositive(float value)
{
    return std::isfinite(value) && value > 0.0f;
}

} // namespace

KZModFFDNode::KZModFFDNode()
    : m_power(std::make_unique<KZFloatNode>(this))
{
    setNodeType(N_MODFFD);
    setName(tr("FFD"));
    auto *result = new KZMeshNode;
    setOutputMesh(result);
    kzmodtags::attach(result, &m_weights, &m_normals);

    m_power->setObjectName(QStringLiteral("KZModFFDNode::power"));
    m_power->setData(1.0f);
    addNodePort(m_power.get(), tr("Power"));
    // Connected after the starting value is set, so that assignment does not reach the slot.
    connect(m_power.get(), &KZVariantNode::refresh, this, &KZModFFDNode::ffdrefresh);

    m_lattice = new KZMeshNode;
    m_lattice->setName(tr("Lattice"));
    m_lattice->setDisplayMode(3);
    // Falls back to yellow when there are no settings yet.
    const QColor colour = KZSettings::instance() ? KZSettings::instance()->displayColor(26) : QColor(Qt::yellow);
    const zvm::Vector4 display(float(colour.redF()), float(colour.greenF()), float(colour.blueF()),
                               float(colour.alphaF()));
    m_lattice->setOverrideColor(0, display);
    m_lattice->setOverrideColor(1, display);
    m_lattice->setTopologyLocked(true);
    addOwnedMesh(m_lattice);
    buildLattice();
}

KZModFFDNode::~KZModFFDNode() = default;

float KZModFFDNode::power() const
{
    return m_power->data();
}

KZModFFDParam KZModFFDNode::param() const
{
    KZModFFDParam p;
    p.sizeX = m_size[0];
    p.sizeY = m_size[1];
    p.sizeZ = m_size[2];
    p.divisionsX = m_divisions[0];
    p.divisionsY = m_divisions[1];
    p.divisionsZ = m_divisions[2];
    p.power = power();
    return p;
}

bool KZModFFDNode::setParam(const KZModFFDParam &param)
{
    // Sizes are tested before anything is written, so a refusal changes nothing; divisions are
    // clamped instead of refused.
    if (!finitePositive(param.sizeX) || !finitePositive(param.sizeY) || !finitePositive(param.sizeZ))
        return false;
    m_divisions[0] = qBound(MinDivisions, param.divisionsX, MaxDivisions);
    m_divisions[1] = qBound(MinDivisions, param.divisionsY, MaxDivisions);
    m_divisions[2] = qBound(MinDivisions, param.divisionsZ, MaxDivisions);
    m_size[0] = param.sizeX;
    m_size[1] = param.sizeY;
    m_size[2] = param.sizeZ;
    m_power->setData(param.power);
    // Lays the lattice out anew, which discards any control points that were moved.
    buildLattice();
    return true;
}

void KZModFFDNode::buildLattice()
{
    const int nx = m_divisions[0], ny = m_divisions[1], nz = m_divisions[2];
    m_origin = zvm::Vector3(-m_size[0] / 2.0f, -m_size[1] / 2.0f, -m_size[2] / 2.0f);
    m_s = zvm::Vector3(m_size[0], 0.0f, 0.0f);
    m_t = zvm::Vector3(0.0f, m_size[1], 0.0f);
    m_u = zvm::Vector3(0.0f, 0.0f, m_size[2]);
    // The cross product of two axes, dotted with an offset and divided by its dot with the third
    // axis, gives the fraction along that third axis. For a box of 2 x 4 x 6, m_tu is (24, 0, 0)
    // and its divisor 48, so an x offset of 0.5 gives 12 / 48 = 0.25. m_su points along negative
    // y, but its divisor is negative too and the signs cancel.
    m_tu = cross(m_t, m_u);
    m_su = cross(m_s, m_u);
    m_st = cross(m_s, m_t);
    m_inverse[0] = reciprocal(dot(m_tu, m_s));
    m_inverse[1] = reciprocal(dot(m_su, m_t));
    m_inverse[2] = reciprocal(dot(m_st, m_u));

    m_lattice->clear();
    m_controls.fill(-1, nx * ny * nz);
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            for (int k = 0; k < nz; ++k) {
                // Needs at least two divisions per axis, or this divides by zero. Three divisions
                // give 0, 0.5 and 1.
                const float a = float(double(i) / double(nx - 1));
                const float b = float(double(j) / double(ny - 1));
                const float c = float(double(k) / double(nz - 1));
                const zvm::Vector3 local = m_origin + m_s * a + m_t * b + m_u * c;
                // Control points are stored with the node's transform applied, so the sums in
                // deformed need no transform back.
                m_controls[controlIndex(i, j, k, ny, nz)] = m_lattice->appendVertex(placed(local, *this));
            }
        }
    }
    for (int i = 0; i < nx; ++i) {
        for (int j = 0; j < ny; ++j) {
            for (int k = 0; k < nz; ++k) {
                const qint32 from = m_controls.at(controlIndex(i, j, k, ny, nz));
                // A lattice segment is a face with two corners. Drawing only towards the next
                // higher index makes each segment once.
                auto line = [&](int ii, int jj, int kk) {
                    const qint32 corners[2] = {from, m_controls.at(controlIndex(ii, jj, kk, ny, nz))};
                    m_lattice->appendFace(2, corners);
                };
                if (i < nx - 1)
                    line(i + 1, j, k);
                if (j < ny - 1)
                    line(i, j + 1, k);
                if (k < nz - 1)
                    line(i, j, k + 1);
            }
        }
    }
    m_lattice->scale = scale;
    m_lattice->rotation = rotation;
    m_lattice->translation = translation;
    computeBoxPlanes();
    m_lattice->setVisible(true);
    m_lattice->setDirty(KZMeshNode::DirtyAll);
}

// deformed reads the control points without checking them, so modify asks here first; an empty
// table also counts as broken.
bool KZModFFDNode::latticeIntact() const
{
    const int count = m_lattice->vertexCount();
    for (const qint32 v : m_controls)
        if (v < 0 || v >= count || !m_lattice->vertexAt(v))
            return false;
    return !m_controls.isEmpty();
}

void KZModFFDNode::computeBoxPlanes()
{
    const float hx = m_size[0] / 2.0f, hy = m_size[1] / 2.0f, hz = m_size[2] / 2.0f;
    zvm::Vector3 corners[8];
    zvm::Vector3 centre;
    for (int c = 0; c < 8; ++c) {
        // Bits 4, 2 and 1 of the corner number choose the positive side on x, y and z: corner 5 is
        // (+hx, -hy, +hz) before the transform.
        corners[c] = placed(zvm::Vector3(c & 4 ? hx : -hx, c & 2 ? hy : -hy, c & 1 ? hz : -hz), *this);
        centre += corners[c] * 0.125f;
    }
    // Faces by axis bit and side: the four corners whose bit equals the side, in a ring.
    int plane = 0;
    for (const int bit : {4, 2, 1}) {
        const int other1 = bit == 4 ? 2 : 4, other2 = bit == 1 ? 2 : 1;
        for (const int side : {0, bit}) {
            const zvm::Vector3 &a = corners[side];
            const zvm::Vector3 &b = corners[side | other1];
            const zvm::Vector3 &c = corners[side | other1 | other2];
            const zvm::Vector3 &d = corners[side | other2];
            const zvm::Vector3 faceCentre = (a + b + c + d) * 0.25f;
            // The cross product of the face's diagonals is its normal. A face collapsed by a zero
            // scale gets a zero normal, and its plane then excludes nothing.
            zvm::Vector3 n = cross(c - a, d - b);
            const float length = std::sqrt(dot(n, n));
            n = length > 0.0f ? n * (1.0f / length) : zvm::Vector3();
            // Turns the normal towards the centre, so inside is positive for all six planes, even
            // under a mirroring scale.
            if (dot(n, centre - faceCentre) < 0.0f)
                n = n * -1.0f;
            // The offset is stored ahead of the normal. For a lower face at y = -5 it is 5, so a
            // point at y = -6 scores -1 and is outside.
            m_planes[plane][0] = -dot(n, faceCentre);
            m_planes[plane][1] = n.x;
            m_planes[plane][2] = n.y;
            m_planes[plane][3] = n.z;
            ++plane;
        }
    }
}

zvm::Vector3 KZModFFDNode::deformed(const zvm::Vector3 &x, float p) const
{
    // One plane with the point behind it is enough to leave it unmoved.
    for (const auto &plane : m_planes)
        if (plane[1] * x.x + plane[2] * x.y + plane[3] * x.z + plane[0] < -kOutsideTolerance)
            return x;
    if (p == 0.0f)
        return x;
    // Back into the box's own space: minus translation, inverse rotation, divided by scale. An
    // axis with almost no scale gets 0, the middle of the box.
    zvm::Vector3 local = x - translation;
    local.mul(rotation.conjugate());
    const float *sc = &scale.x;
    float *lc = &local.x;
    for (int a = 0; a < 3; ++a)
        lc[a] = std::fabs(sc[a]) < kTinyScale ? 0.0f : lc[a] / sc[a];
    const zvm::Vector3 d = local - m_origin;
    const float s = dot(m_tu, d) * m_inverse[0];
    const float t = dot(m_su, d) * m_inverse[1];
    const float u = dot(m_st, d) * m_inverse[2];

    const int l = m_divisions[0] - 1, m = m_divisions[1] - 1, n = m_divisions[2] - 1;
    float bs[MaxDivisions], bt[MaxDivisions], bu[MaxDivisions];
    bernstein(l, s, bs);
    bernstein(m, t, bt);
    bernstein(n, u, bu);
    const int ny = m_divisions[1], nz = m_divisions[2];
    zvm::Vector3 sum;
    // Sums along z, then y, then x, so each weight multiplies a finished partial sum and not every
    // single control point.
    for (int i = 0; i <= l; ++i) {
        zvm::Vector3 sumJ;
        for (int j = 0; j <= m; ++j) {
            zvm::Vector3 sumK;
            for (int k = 0; k <= n; ++k)
                sumK += m_lattice->vertexAt(m_controls.at(controlIndex(i, j, k, ny, nz)))->position * bu[k];
            sumJ += sumK * bt[j];
        }
        sum += sumJ * bs[i];
    }
    if (p == 1.0f)
        return sum;
    // Goes the fraction p of the way to the deformed point: 0.5 stops halfway, 2 overshoots by the
    // same distance again, and a negative power moves the other way.
    const zvm::Vector3 delta = sum - x;
    const float length = std::sqrt(dot(delta, delta));
    // Written as a negation so that a NaN length also returns the original point.
    if (!(length > 0.0f))
        return x;
    return x + (delta * (1.0f / length)) * (length * p);
}

void KZModFFDNode::setInput(KZMeshNode *source, KZModifierNode *previous)
{
    KZModifierNode::setInput(source, previous);
    // Must follow the base call, which sets the input that inputMesh returns.
    kzmodtags::followNormals(inputMesh(), m_normals);
}

void KZModFFDNode::reset()
{
    KZModifierNode::setInput(nullptr, nullptr);
    outputMesh()->clear();
    kzmodtags::emptyBoneWeights(m_weights);
    m_normals->clear();
}

void KZModFFDNode::rebuild()
{
    if (!sourceMesh() && !previousModifier())
        return;
    m_map.build(inputMesh(), outputMesh(), m_normals);
    modify();
    copyBoneWeights();
    outputMesh()->setDirty(KZMeshNode::DirtyAll);
}

bool KZModFFDNode::modify()
{
    KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    if (!sourceMesh() || !input)
        return false;
    // The planes depend on the node's transform, which may have changed since the lattice was
    // built.
    computeBoxPlanes();
    const bool intact = latticeIntact();
    const float p = power();
    const int slotCount = qMin(input->vertexCount(), m_map.vertexMap().size());
    for (int v = 0; v < slotCount; ++v)
        deformVertex(v, p, intact);
    result->setSmoothAngle(input->smoothAngle());
    result->setDirty(KZMeshNode::DirtyGeometry);
    return false;
}

// Handles one vertex and does its own range checks. The box planes must be current, and
// latticeIntact must be the real answer, as false passes the input position through.
void KZModFFDNode::deformVertex(int v, float power, bool latticeIntact)
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    const QVector<qint32> &map = m_map.vertexMap();
    if (!input || !result || v < 0 || v >= map.size())
        return;
    const KZVertex *vertex = input->vertexAt(v);
    const qint32 image = map.at(v);
    if (!vertex || image < 0 || image >= result->vertexCount() || !result->vertexAt(image))
        return;
    result->vertexAt(image)->position = latticeIntact ? deformed(vertex->position, power) : vertex->position;
}

void KZModFFDNode::copyFaceFlags()
{
    m_map.copyFaceFlags(inputMesh(), outputMesh());
}

bool KZModFFDNode::copyNormals()
{
    return sourceMesh() && m_map.copyNormals(inputMesh(), outputMesh(), m_normals);
}

bool KZModFFDNode::copyVertexAttributes()
{
    return m_map.copyVertexAttributes(inputMesh(), outputMesh());
}

bool KZModFFDNode::copyUVs()
{
    return m_map.copyUVs(inputMesh(), outputMesh());
}

bool KZModFFDNode::copyBoneWeights()
{
    const KZMeshNode *input = inputMesh();
    if (outputMesh()->vertexCount() == 0)
        return false;
    KZTagBoneWeight *source = kzmodtags::beginWeightCopy(input, m_weights);
    if (!source || source->entryCount() == 0)
        return false;
    const QVector<qint32> &map = m_map.vertexMap();
    kzmodtags::copyWeightsThrough(source, m_weights, [&](qint32 v, QVector<qint32> &images) {
        if (v >= 0 && v < map.size() && v < input->vertexCount() && input->vertexAt(v) && map.at(v) >= 0)
            images.append(map.at(v));
    });
    return false;
}

std::unique_ptr<KZModifierNode> KZModFFDNode::clone() const
{
    auto copy = std::make_unique<KZModFFDNode>();
    copy->setOrigin(const_cast<KZModFFDNode *>(this));
    copyNodeStateTo(*copy);
    // Gives the clone a regular lattice with the same divisions, whose vertices have the same
    // order, so the loop below can copy the moved control points index by index.
    copy->setParam(param());
    KZMeshNode *lattice = copy->latticeMesh();
    const int count = qMin(m_lattice->vertexCount(), lattice->vertexCount());
    for (int v = 0; v < count; ++v)
        if (m_lattice->vertexAt(v) && lattice->vertexAt(v))
            lattice->vertexAt(v)->position = m_lattice->vertexAt(v)->position;
    lattice->setDirty(KZMeshNode::DirtyGeometry);
    cloneTags(copy.get());
    return copy;
}

void KZModFFDNode::ffdrefresh(KZNode *node)
{
    // Nothing is recomputed here; a new power only marks the source mesh's geometry as changed.
    Q_UNUSED(node)
    if (KZMeshNode *source = sourceMesh())
        source->setDirty(KZMeshNode::DirtyGeometry);
}
