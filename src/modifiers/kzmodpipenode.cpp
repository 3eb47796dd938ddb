#include "modifiers/kzmodpipenode.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodifiertags.h"
#include "rig/kztagboneweight.h"
#include "scene/kznodetype.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace {

using zvm::Vector3;

// The ring orientation looking from e to t with the reference normal n: rows s = f x n, u = s x f
// and -f of a row-vector matrix, as a quaternion. The identity when e and t (nearly) coincide.
zvm::Quaternion lookAt(const Vector3 &e, const Vector3 &t, const Vector3 &n)
{
    const Vector3 d = t - e;
    const float length = d.length();
    zvm::Quaternion q;
    if (length < FLT_EPSILON)
        return q;
    const Vector3 f = d * (1.0f / length);
    const Vector3 s = f.cross(n);
    const Vector3 u = s.cross(f);
    zvm::Matrix4 m;
    const float rows[3][3] = {{s.x, s.y, s.z}, {u.x, u.y, u.z}, {-f.x, -f.y, -f.z}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.m[r * 4 + c] = rows[r][c];
    q.setRotation(m);
    return q;
}

Vector3 inputPosition(const KZMeshNode *input, qint32 v)
{
    return v >= 0 && v < input->vertexCount() && input->vertexAt(v) ? input->vertexAt(v)->position : Vector3();
}

zvm::Vector2 capUV(double angle)
{
    return zvm::Vector2(float((std::cos(angle) + 1.0) / 2.0), float((std::sin(angle) + 1.0) / 2.0));
}

} // namespace

KZModPipeNode::KZModPipeNode()
{
    setNodeType(N_MODPIPE);
    setName(tr("Pipe"));
    auto *result = new KZMeshNode;
    setOutputMesh(result);
    m_weights = new KZTagBoneWeight;
    m_weights->setDeleted(true);
    result->appendTag(m_weights);
}

KZModPipeNode::~KZModPipeNode()
{
    clearChains();
}

KZModPipeParam KZModPipeNode::param() const
{
    return m_param;
}

bool KZModPipeNode::applyParam(const KZModPipeParam &param)
{
    if (param.sectors < MinSectors)
        return false;
    m_param = param;
    if (KZMeshNode *source = sourceMesh())
        source->setDirty(KZMeshNode::DirtyAll);
    return true;
}

void KZModPipeNode::clearChains()
{
    qDeleteAll(m_joints);
    m_joints.clear();
    qDeleteAll(m_chains);
    m_chains.clear();
    m_jointOf.clear();
    m_segmentShader.clear();
}

void KZModPipeNode::reset()
{
    KZModifierNode::setInput(nullptr, nullptr);
    outputMesh()->clear();
    kzmodtags::emptyBoneWeights(m_weights);
    clearChains();
}

void KZModPipeNode::abandonResult()
{
    KZModifierNode::abandonResult();
    kzmodtags::emptyBoneWeights(m_weights);
    clearChains();
}

void KZModPipeNode::rebuild()
{
    if (!sourceMesh() && !previousModifier())
        return;
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    result->clear();
    kzmodtags::emptyBoneWeights(m_weights);
    clearChains();
    result->setDirty(KZMeshNode::DirtyAll);
    if (!input || input->vertexCount() == 0 || input->faceCount() == 0)
        return;
    result->setName(input->name());

    // Segments: the line polygons, in slot order; a line on one vertex links nothing and is left out.
    QVector<QPair<qint32, qint32>> segments;
    QHash<qint32, int> lineCount;
    for (int f = 0; f < input->faceCount(); ++f) {
        const KZFace *face = input->faceAt(f);
        if (!face || face->cornerCount != 2)
            continue;
        const qint32 a = face->vertexIndices[0], b = face->vertexIndices[1];
        if (a == b || a < 0 || b < 0 || a >= input->vertexCount() || b >= input->vertexCount() || !input->vertexAt(a)
            || !input->vertexAt(b))
            continue;
        segments.append(qMakePair(a, b));
        m_segmentShader.insert(qMakePair(a, b), face->shaderIndex);
        if (++lineCount[a] >= 3 || ++lineCount[b] >= 3) {
            m_segmentShader.clear();
            return;  // a branch empties the whole result
        }
    }
    if (segments.isEmpty())
        return;
    buildChains(segments);

    const int sectors = m_param.sectors;
    // A sector count no page offers (a file, a script) may ask for more than any model needs: the
    // result is counted before it is made. The line joints grow; the input's other faces lend
    // them no growth.
    const ResultCount count = resultCount();
    if (!admitResult(count.vertices, count.faces, m_joints.size())) {
        abandonResult();
        return;
    }
    // The rings' vertices first, then the cap centres as the faces meet them; the faces are made
    // in one go (a cap's centre lists its fan at once instead of face by face).
    qint32 vertexTotal = 0;
    for (KZPipeChain *chain : qAsConst(m_chains)) {
        for (KZPipeJoint *joint : qAsConst(chain->joints)) {
            for (int k = 0; k < sectors; ++k)
                joint->ring.append(vertexTotal++);
            chain->positions.append(Vector3());
        }
    }
    std::vector<qint32> counts, corners, shaders;
    std::vector<zvm::Vector2> capUVs;  // three a cap face, none for a quad
    counts.reserve(size_t(count.faces));
    corners.reserve(size_t(count.faces) * 4);
    shaders.reserve(size_t(count.faces));
    const auto addFace = [&](std::initializer_list<qint32> c, qint32 shader) {
        counts.push_back(qint32(c.size()));
        corners.insert(corners.end(), c.begin(), c.end());
        corners.insert(corners.end(), 4 - c.size(), 0);
        shaders.push_back(shader);
        return int(counts.size()) - 1;
    };
    const double step = double(1.0f / float(sectors));
    const auto phi = [&](int j) { return double(j) * 2.0 * M_PI * step; };
    for (KZPipeChain *chain : qAsConst(m_chains)) {
        const int jointCount = chain->joints.size();
        for (int i = 0; i < jointCount; ++i) {
            KZPipeJoint *joint = chain->joints.at(i);
            KZPipeJoint *next = joint->next;
            if (!next)
                continue;
            qint32 shader = -1;
            shader = m_segmentShader.value(qMakePair(joint->vertex, next->vertex), shader);
            shader = m_segmentShader.value(qMakePair(next->vertex, joint->vertex), shader);
            for (int k = 0; k < sectors; ++k) {
                const int k1 = (k + 1) % sectors;
                joint->faces.append(
                    addFace({joint->ring.at(k), joint->ring.at(k1), next->ring.at(k1), next->ring.at(k)}, shader));
            }
            if (!m_param.cap || chain->closed)
                continue;
            if (i == 0) {
                chain->startCap = vertexTotal++;
                for (int k = 0; k < sectors; ++k) {
                    addFace({chain->startCap, joint->ring.at((k + 1) % sectors), joint->ring.at(k)}, shader);
                    capUVs.insert(capUVs.end(), {zvm::Vector2(0.5f, 0.5f), capUV(phi(k + 1)), capUV(phi(k))});
                }
            }
            if (i == jointCount - 2) {
                chain->endCap = vertexTotal++;
                for (int k = 0; k < sectors; ++k) {
                    addFace({chain->endCap, next->ring.at(k), next->ring.at((k + 1) % sectors)}, shader);
                    capUVs.insert(capUVs.end(), {zvm::Vector2(0.5f, 0.5f), capUV(-phi(k)), capUV(-phi(k + 1))});
                }
            }
        }
    }
    result->buildFaces(vertexTotal, int(counts.size()), counts.data(), corners.data());
    result->setName(input->name());
    size_t capFace = 0;
    for (int f = 0; f < int(counts.size()); ++f) {
        result->setFaceShaderIndex(f, shaders[size_t(f)]);
        if (counts[size_t(f)] != 3)
            continue;
        const zvm::Vector2 uvs[4] = {capUVs[capFace], capUVs[capFace + 1], capUVs[capFace + 2], zvm::Vector2()};
        result->setFaceUVs(f, uvs);
        capFace += 3;
    }
    result->rebuildEdges();
    result->setSmoothAngle(input->smoothAngle());
    result->setDirty(KZMeshNode::DirtyAll);
    m_resultVertices = result->vertexCount();
    m_resultFaces = result->faceCount();
    modify();
    copyBoneWeights();
}

KZModPipeNode::ResultCount KZModPipeNode::resultCount() const
{
    const qint64 sectors = m_param.sectors;
    ResultCount count;
    for (const KZPipeChain *chain : m_chains) {
        qint64 segments = 0;
        for (const KZPipeJoint *joint : chain->joints)
            segments += joint->next ? 1 : 0;
        count.vertices += chain->joints.size() * sectors;
        count.faces += segments * sectors;
        // A fan round a centre at each end of an open chain.
        if (m_param.cap && !chain->closed && segments > 0) {
            count.vertices += 2;
            count.faces += 2 * sectors;
        }
    }
    return count;
}

void KZModPipeNode::buildChains(const QVector<QPair<qint32, qint32>> &segments)
{
    // Joints in order of first appearance, with their segments in list order.
    QHash<qint32, QVector<int>> incident;
    for (int i = 0; i < segments.size(); ++i) {
        for (const qint32 v : {segments.at(i).first, segments.at(i).second}) {
            if (!m_jointOf.contains(v)) {
                auto *joint = new KZPipeJoint;
                joint->vertex = v;
                m_joints.append(joint);
                m_jointOf.insert(v, joint);
            }
            incident[v].append(i);
        }
    }
    const auto otherEnd = [&](int segment, qint32 u) {
        const QPair<qint32, qint32> &s = segments.at(segment);
        return s.first == u ? s.second : s.first;
    };
    for (KZPipeJoint *joint : qAsConst(m_joints)) {
        const qint32 u = joint->vertex;
        for (const int segment : incident.value(u)) {
            const qint32 w = otherEnd(segment, u);
            if (!joint->next && w != u) {
                joint->next = m_jointOf.value(w);
            } else if (joint->next && !joint->prev && w != u && w != joint->next->vertex) {
                joint->prev = m_jointOf.value(w);
            }
        }
    }

    // Chains: walks from an end where there is one.
    QSet<KZPipeJoint *> remaining(m_joints.begin(), m_joints.end());
    int firstRemaining = 0;
    while (!remaining.isEmpty()) {
        while (!remaining.contains(m_joints.at(firstRemaining)))
            ++firstRemaining;
        KZPipeJoint *start = nullptr;
        for (int i = firstRemaining; i < m_joints.size() && !start; ++i) {
            KZPipeJoint *joint = m_joints.at(i);
            if (remaining.contains(joint) && (!joint->next || !joint->prev))
                start = joint;
        }
        if (!start)
            start = m_joints.at(firstRemaining);
        auto *chain = new KZPipeChain;
        for (KZPipeJoint *cur = start; cur;) {
            chain->joints.append(cur);
            remaining.remove(cur);
            if (cur->next && remaining.contains(cur->next))
                cur = cur->next;
            else if (cur->prev && remaining.contains(cur->prev))
                cur = cur->prev;
            else
                cur = nullptr;
        }
        m_chains.append(chain);
    }

    // Orientation: every chain runs from its start along next.
    for (int c = 0; c < m_chains.size(); ++c) {
        KZPipeChain *chain = m_chains.at(c);
        chain->closed = true;
        chain->start = chain->joints.first();
        for (KZPipeJoint *joint : qAsConst(chain->joints)) {
            if (!joint->next || !joint->prev) {
                chain->closed = false;
                chain->start = joint;
                break;
            }
        }
        KZPipeJoint *start = chain->start;
        if (!start->next) {
            start->next = start->prev;
            start->prev = nullptr;
        }
        QSet<KZPipeJoint *> members(chain->joints.begin(), chain->joints.end());
        QList<KZPipeJoint *> ordered{start};
        QSet<KZPipeJoint *> placed{start};
        for (KZPipeJoint *cur = start; cur->next && members.contains(cur->next) && !placed.contains(cur->next);) {
            KZPipeJoint *next = cur->next;
            if (next->prev != cur)
                std::swap(next->prev, next->next);
            ordered.append(next);
            placed.insert(next);
            cur = next;
        }
        // Links follow the order exactly; a loop closes from its last joint to its first.
        const int count = ordered.size();
        chain->closed = chain->closed && count >= 3;
        for (int i = 0; i < count; ++i) {
            KZPipeJoint *joint = ordered.at(i);
            joint->prev = i > 0 ? ordered.at(i - 1) : (chain->closed ? ordered.last() : nullptr);
            joint->next = i + 1 < count ? ordered.at(i + 1) : (chain->closed ? ordered.first() : nullptr);
            joint->chain = c;
            joint->position = i;
        }
        chain->joints = ordered;
    }
}

namespace {

// The section: sectors points on a circle of the radius, turned by the offset angle about the
// pipe's axis.
QVector<Vector3> pipeProfile(const KZModPipeParam &param)
{
    const int sectors = param.sectors;
    const float h = float(double(param.offset * (1.0f / 180.0f)) * M_PI) * 0.5f;
    const zvm::Quaternion offset(std::cos(h), 0.0f, 0.0f, std::sin(h));
    const float inverseSectors = 1.0f / float(sectors);
    QVector<Vector3> profile(sectors);
    for (int k = 0; k < sectors; ++k) {
        const double theta = double(k) * 2.0 * M_PI * double(inverseSectors);
        zvm::Vector2 cs(float(std::cos(theta)), float(std::sin(theta)));
        const float length = cs.length();
        cs = length > 0.0f ? zvm::Vector2(cs.x / length, cs.y / length) : zvm::Vector2();
        profile[k] = Vector3(param.radius * cs.x, param.radius * cs.y, 0.0f).mul(offset);
    }
    return profile;
}

// The joint after and before joint i of a chain of count joints (a loop wraps round), or -1.
inline int pipeNextJoint(const KZPipeChain *chain, int count, int i)
{
    return i + 1 < count ? i + 1 : (chain->closed ? 0 : -1);
}

inline int pipePrevJoint(const KZPipeChain *chain, int count, int i)
{
    return i > 0 ? i - 1 : (chain->closed ? count - 1 : -1);
}

// Writes every joint's segment length and the UVs of its quads (u the arc length along the chain,
// v the sector); returns the chain's length.
float layPipeUVs(KZPipeChain *chain, int sectors, KZMeshNode *result)
{
    const int count = chain->joints.size();
    const QVector<Vector3> &p = chain->positions;
    const float inverseSectors = 1.0f / float(sectors);
    float total = 0.0f;
    for (int i = 0; i < count; ++i) {
        KZPipeJoint *joint = chain->joints.at(i);
        const int ni = pipeNextJoint(chain, count, i);
        joint->segmentLength = ni >= 0 ? (p.at(ni) - p.at(i)).length() : 0.0f;
        total += joint->segmentLength;
    }
    // A chain of length 0 keeps u = 0.
    float a = 0.0f;
    for (int i = 0; i < count; ++i) {
        KZPipeJoint *joint = chain->joints.at(i);
        if (pipeNextJoint(chain, count, i) < 0)
            continue;
        const float a1 = total > 0.0f ? a + joint->segmentLength / total : 0.0f;
        for (int k = 0; k < sectors && k < joint->faces.size(); ++k) {
            const zvm::Vector2 uvs[4] = {zvm::Vector2(a, float(k) * inverseSectors),
                                         zvm::Vector2(a, float(k + 1) * inverseSectors),
                                         zvm::Vector2(a1, float(k + 1) * inverseSectors),
                                         zvm::Vector2(a1, float(k) * inverseSectors)};
            result->setFaceUVs(joint->faces.at(k), uvs);
        }
        a = a1;
    }
    return total;
}

// The normal of the chain's positions (a triangle's, a quad's, or Newell's for five or more); a
// chain without one takes an axis by the extents of its bounding box.
Vector3 pipeChainNormal(const QVector<Vector3> &p)
{
    const int count = p.size();
    Vector3 n;
    if (count == 3)
        triangleNormal(n, p.at(0), p.at(1), p.at(2));
    else if (count == 4)
        quadNormal(n, p.at(0), p.at(1), p.at(2), p.at(3));
    else if (count >= 5)
        polygonNormal(n, p.constData(), count);
    if (n.lengthSquared() > 0.0f)
        return n;
    Vector3 lo = p.at(0), hi = p.at(0);
    for (const Vector3 &q : p) {
        lo = Vector3(qMin(lo.x, q.x), qMin(lo.y, q.y), qMin(lo.z, q.z));
        hi = Vector3(qMax(hi.x, q.x), qMax(hi.y, q.y), qMax(hi.z, q.z));
    }
    const float ex = hi.x - lo.x, ey = hi.y - lo.y, ez = hi.z - lo.z;
    if (ex > ey)
        return ez < ey ? Vector3(0, 0, 1) : Vector3(0, 1, 0);
    return ez >= ex ? Vector3(1, 0, 0) : Vector3(0, 0, 1);
}

// What places the rings of one modify: the result, the section and the parameters, the mode
// brought into range.
struct PipeRings
{
    KZMeshNode *result;
    const QVector<Vector3> &profile;
    const KZModPipeParam &param;
    int mode;
};

// Section point k at joint position pos between its neighbours next and prev: where the point's
// lines along the two segments meet (mode 0), or blended towards it (modes 2 and 3), instead of v.
Vector3 pipeMitre(const PipeRings &rings, int k, const Vector3 &pos, const Vector3 &next, const Vector3 &prev,
                  const Vector3 &n, const Vector3 &v)
{
    const zvm::Quaternion q1 = lookAt(pos, next, n);
    const zvm::Quaternion q2 = lookAt(prev, pos, n);
    const Vector3 u1 = (pos - next).normalized();
    const Vector3 w = (pos - prev).normalized();
    const Vector3 A = Vector3(rings.profile.at(k)).mul(q1) + pos;
    const Vector3 B = Vector3(rings.profile.at(k)).mul(q2) + pos;
    Vector3 pa, pb;
    if (!closestPointsOfLines(A, A + u1, B, B + w, pa, pb))
        return v;
    const Vector3 m = (pa + pb) * 0.5f;
    return rings.mode == 0 ? m : v + (m - v) * rings.param.blend;
}

// Orients every joint along the chain (about the chain's normal n) and places its ring: the
// section turned by the orientation, mitred at inner joints as the mode asks, narrowed towards
// the end in mode 3; an open chain's caps sit at its ends.
void placePipeRings(const PipeRings &rings, KZPipeChain *chain, const Vector3 &n, float inverseTotal)
{
    const int count = chain->joints.size();
    const int sectors = rings.param.sectors;
    const int mode = rings.mode;
    const QVector<Vector3> &p = chain->positions;
    KZMeshNode *result = rings.result;
    float taper = 0.0f;
    for (int i = 0; i < count; ++i) {
        KZPipeJoint *joint = chain->joints.at(i);
        const int ni = pipeNextJoint(chain, count, i), pi = pipePrevJoint(chain, count, i);
        const Vector3 &pos = p.at(i);
        const Vector3 dn = ni >= 0 ? (p.at(ni) - pos).normalized() : Vector3();
        const Vector3 dp = pi >= 0 ? (pos - p.at(pi)).normalized() : Vector3();
        Vector3 d = ni >= 0 && pi >= 0 ? ((dn + dp) * 0.5f).normalized() : (ni >= 0 ? dn : dp);
        joint->up = n;
        joint->target = pos + d;
        joint->orientation = lookAt(pos, joint->target, n);
        for (int k = 0; k < sectors && k < joint->ring.size(); ++k) {
            Vector3 v = Vector3(rings.profile.at(k)).mul(joint->orientation) + pos;
            if ((mode == 0 || mode == 2 || mode == 3) && ni >= 0 && pi >= 0)
                v = pipeMitre(rings, k, pos, p.at(ni), p.at(pi), n, v);
            if (mode == 3)
                v = pos + (v - pos) * taper;
            result->vertexAt(joint->ring.at(k))->position = v;
        }
        taper += joint->segmentLength * inverseTotal;
        if (rings.param.cap && !chain->closed) {
            if (i == 0 && chain->startCap >= 0)
                result->vertexAt(chain->startCap)->position = p.at(0);
            if (i == count - 2 && chain->endCap >= 0)
                result->vertexAt(chain->endCap)->position = p.at(count - 1);
        }
    }
}

} // namespace

bool KZModPipeNode::modify()
{
    const KZMeshNode *input = inputMesh();
    KZMeshNode *result = outputMesh();
    // The rings and quads are those of the last rebuild; a result emptied since waits for the next.
    if (!sourceMesh() || !input || m_chains.isEmpty() || result->vertexCount() != m_resultVertices
        || result->faceCount() != m_resultFaces)
        return false;
    const QVector<Vector3> profile = pipeProfile(m_param);
    const PipeRings rings{result, profile, m_param, m_param.mode >= 0 && m_param.mode <= 3 ? m_param.mode : 1};
    for (KZPipeChain *chain : qAsConst(m_chains)) {
        const int count = chain->joints.size();
        if (chain->positions.size() != count)
            continue;
        for (int i = 0; i < count; ++i)
            chain->positions[i] = inputPosition(input, chain->joints.at(i)->vertex);
        const float total = layPipeUVs(chain, m_param.sectors, result);
        chain->normal = pipeChainNormal(chain->positions);
        // A chain of length 0 has a taper of 0 instead of dividing by zero.
        placePipeRings(rings, chain, chain->normal, total > 0.0f ? 1.0f / total : 0.0f);
    }
    result->setSmoothAngle(input->smoothAngle());
    result->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyUVs);
    return false;
}

template<typename Fn>
void KZModPipeNode::forEachImage(qint32 v, Fn fn) const
{
    const KZPipeJoint *joint = m_jointOf.value(v, nullptr);
    if (!joint || joint->chain < 0 || joint->chain >= m_chains.size())
        return;
    for (const qint32 r : joint->ring)
        fn(r);
    const KZPipeChain *chain = m_chains.at(joint->chain);
    if (!m_param.cap || chain->closed)
        return;
    if (joint->position == 0 && chain->startCap >= 0)
        fn(chain->startCap);
    if (joint->position == chain->joints.size() - 1 && chain->endCap >= 0)
        fn(chain->endCap);
}

bool KZModPipeNode::copyBoneWeights()
{
    const KZMeshNode *input = inputMesh();
    if (outputMesh()->vertexCount() == 0)
        return false;
    KZTagBoneWeight *source = kzmodtags::beginWeightCopy(input, m_weights);
    if (!source || source->entryCount() == 0)
        return false;
    kzmodtags::copyWeightsThrough(source, m_weights, [&](qint32 v, QVector<qint32> &images) {
        if (v >= 0 && v < input->vertexCount() && input->vertexAt(v))
            forEachImage(v, [&](qint32 r) { images.append(r); });
    });
    return false;
}

std::unique_ptr<KZModifierNode> KZModPipeNode::clone() const
{
    auto copy = std::make_unique<KZModPipeNode>();
    copyNodeStateTo(*copy);
    copy->applyParam(m_param);
    cloneTags(copy.get());
    return copy;
}
