#include "mesh/kzmeshnormals.h"

#include "app/kzparallel.h"
#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kztagnormal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <QThread>

namespace {

const float kPi = 3.14159265358979323846f;

bool hasValidCorners(const KZMeshNode *mesh, const KZFace *face)
{
    const int vertexCount = mesh->vertexCount();
    for (int c = 0; c < face->cornerCount; ++c) {
        const qint32 v = face->vertexIndices[c];
        if (v < 0 || v >= vertexCount || !mesh->vertexAt(v))
            return false;
    }
    return true;
}

// A face of three or four corners whose corners all name vertices; others get no normals.
bool takesNormals(const KZMeshNode *mesh, const KZFace *face)
{
    return face && face->cornerCount >= 3 && face->cornerCount <= 4 && hasValidCorners(mesh, face);
}

// The corner test of the grouping: true when the face normal n (|n|^2 = nn) lies strictly within
// the limit cosine of the group's running sum. Shared by the full and the move path so that both
// take the same decisions to the bit.
inline bool withinLimit(const zvm::Vector3 &sum, const zvm::Vector3 &n, float nn, float limit)
{
    const float ss = sum.lengthSquared();
    float cosine = 0.0f;
    if (nn != 0.0f && ss != 0.0f)
        cosine = sum.dot(n) / std::sqrt(ss * nn);
    return cosine > limit;
}

float smoothLimit(const KZMeshNode *mesh)
{
    return std::cos(mesh->smoothAngle() * (1.0f / 180.0f) * kPi);
}

// Face normal of a face that takes normals.
void computeFaceNormal(const KZMeshNode *mesh, const KZFace *face, zvm::Vector3 &out)
{
    const qint32 *vi = face->vertexIndices;
    if (face->cornerCount == 3) {
        triangleNormal(out, mesh->vertexAt(vi[0])->position, mesh->vertexAt(vi[1])->position,
                       mesh->vertexAt(vi[2])->position);
    } else {
        quadNormal(out, mesh->vertexAt(vi[0])->position, mesh->vertexAt(vi[1])->position,
                   mesh->vertexAt(vi[2])->position, mesh->vertexAt(vi[3])->position);
    }
}

// Corner c's record: remember the automatic normal, then apply a fixed or rotated normal.
void applyCornerRecord(const KZMeshNode *mesh, KZFace *face, KZFaceNormalData *record, int c)
{
    const zvm::Vector3 automatic = face->normals[c];
    record->cornerNormal[c] = automatic;
    const zvm::Quaternion &value = record->cornerValue[c];
    switch (record->cornerMode[c]) {
    case KZFaceNormalData::Fixed:
        face->normals[c] = zvm::Vector3(value.x, value.y, value.z);
        break;
    case KZFaceNormalData::Rotated: {
        zvm::Vector3 axis(value.x, value.y, value.z);
        axis.mul(mesh->rotation);
        const float length = axis.length();
        // A zero axis names no rotation: the automatic normal stays.
        if (length > 0.0f) {
            axis /= length;
            const float half = value.w * 0.5f;
            const float s = std::sin(half);
            const zvm::Quaternion q(std::cos(half), axis.x * s, axis.y * s, axis.z * s);
            face->normals[c] = automatic * q;
        }
        break;
    }
    default:
        break;
    }
}

bool sameBits(const void *a, const void *b, size_t size)
{
    return std::memcmp(a, b, size) == 0;
}

// FNV-1a over the record addresses of the vertex and face slots, so that a replaced or emptied
// slot is noticed without keeping a copy of the slot vectors.
quint64 hashSlots(const KZMeshNode *mesh)
{
    quint64 h = 14695981039346656037ull;
    auto add = [&h](quint64 value) {
        h ^= value;
        h *= 1099511628211ull;
    };
    for (const KZVertex *vertex : mesh->vertices())
        add(quint64(quintptr(vertex)));
    add(quint64(mesh->vertexCount()));
    for (const KZFace *face : mesh->faces())
        add(quint64(quintptr(face)));
    add(quint64(mesh->faceCount()));
    return h;
}

// Runs fn(begin, end, job) over [0, count) in slices: in parallel jobs when the work is large,
// else in one call on this thread. Jobs must write disjoint data.
const int kSliceSize = 4096;

int sliceCount(int count)
{
    return count < 2 * kSliceSize ? 1 : qMin((count + kSliceSize - 1) / kSliceSize,
                                           4 * qMax(1, QThread::idealThreadCount()));
}

template<typename Fn>
void forSlices(int count, int slices, Fn fn)
{
    if (slices <= 1) {
        fn(0, count, 0);
        return;
    }
    KZParallel::forEach(slices, [&](int job) {
        fn(int(qint64(count) * job / slices), int(qint64(count) * (job + 1) / slices), job);
    });
}

// Sorts and drops repeats.
void sortUnique(QVector<qint32> &list)
{
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

} // namespace

void KZMeshNormals::computeSmooth(KZMeshNode *mesh, bool full, bool moves)
{
    if (moves && computeMoves(mesh, nullptr))
        return;
    computeFull(mesh, nullptr, full, moves);
}

void KZMeshNormals::computeFromTag(KZMeshNode *mesh, KZTagNormal *tag, bool full, bool moves)
{
    if (!tag || tag->faceRecordCount() == 0) {
        computeSmooth(mesh, full, moves);
        return;
    }
    if (moves && computeMoves(mesh, tag))
        return;
    computeFull(mesh, tag, full, moves);
}

void KZMeshNormals::forgetMoves()
{
    m_moves.valid = false;
    m_moves.mesh = nullptr;
    m_moves.tag = nullptr;
}

void KZMeshNormals::computeFull(KZMeshNode *mesh, KZTagNormal *tag, bool full, bool moves)
{
    Arrays &arrays = tag ? m_tagged : m_plain;
    prepare(mesh, full, arrays, tag != nullptr);
    const int used = group(mesh, arrays, tag);
    finish(mesh, arrays, used);

    if (tag) {
        // One job per slice of faces; the records are unshared first so no job copies them.
        const int faces = qMin(mesh->faceCount(), tag->faceRecordCount());
        KZFaceNormalData *records = tag->faceRecords().data();
        forSlices(faces, sliceCount(faces), [&](int begin, int end, int) {
            for (int f = begin; f < end; ++f) {
                KZFace *face = mesh->faceAt(f);
                if (!takesNormals(mesh, face))
                    continue;
                for (int c = 0; c < face->cornerCount; ++c)
                    applyCornerRecord(mesh, face, &records[f], c);
            }
        });
    }

    if (moves)
        captureState(mesh, tag);
    else
        forgetMoves();
}

void KZMeshNormals::captureState(KZMeshNode *mesh, KZTagNormal *tag)
{
    MoveState &state = m_moves;
    state.valid = true;
    state.mesh = mesh;
    state.tag = tag;
    state.slotHash = hashSlots(mesh);
    const int vertexCount = mesh->vertexCount();
    const int faceCount = mesh->faceCount();

    state.positions.resize(vertexCount);
    zvm::Vector3 *positions = state.positions.data();
    for (int v = 0; v < vertexCount; ++v) {
        const KZVertex *vertex = mesh->vertexAt(v);
        positions[v] = vertex ? vertex->position : zvm::Vector3();
    }
    state.smoothAngle = mesh->smoothAngle();
    state.rotation = mesh->rotation;
    state.splitPairs.clear();
    state.records.resize(0);
    if (tag) {
        const KZTagNormal *constTag = tag;
        // Shared with the tag until one of them changes, so the comparison is cheap.
        state.splitPairs = constTag->splitFacePairs();
        const QVector<KZFaceNormalData> &records = tag->faceRecords();
        state.records.resize(records.size());
        for (int r = 0; r < records.size(); ++r) {
            std::memcpy(state.records[r].mode, records.at(r).cornerMode, sizeof(RecordInputs::mode));
            std::memcpy(state.records[r].value, records.at(r).cornerValue, sizeof(RecordInputs::value));
        }
    }

    // Each vertex's corners in face and corner order, the order in which the full pass meets
    // them: count, turn the counts into ends, then fill backwards so each end becomes a start.
    state.ringStart.resize(vertexCount + 1);
    qint32 *start = state.ringStart.data();
    std::fill(start, start + vertexCount + 1, 0);
    for (int f = 0; f < faceCount; ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!takesNormals(mesh, face))
            continue;
        for (int c = 0; c < face->cornerCount; ++c)
            ++start[face->vertexIndices[c]];
    }
    for (int v = 1; v < vertexCount; ++v)
        start[v] += start[v - 1];
    const int total = vertexCount > 0 ? start[vertexCount - 1] : 0;
    start[vertexCount] = total;
    state.ringCorners.resize(total);
    qint32 *corners = state.ringCorners.data();
    for (int f = faceCount - 1; f >= 0; --f) {
        const KZFace *face = mesh->faceAt(f);
        if (!takesNormals(mesh, face))
            continue;
        for (int c = face->cornerCount - 1; c >= 0; --c)
            corners[--start[face->vertexIndices[c]]] = 4 * f + c;
    }
}

bool KZMeshNormals::sameInputs(const KZMeshNode *mesh, const KZTagNormal *tag) const
{
    const MoveState &state = m_moves;
    if (!state.valid || state.mesh != mesh || state.tag != tag)
        return false;
    if (state.positions.size() != mesh->vertexCount() || state.slotHash != hashSlots(mesh))
        return false;
    const float angle = mesh->smoothAngle();
    if (!sameBits(&angle, &state.smoothAngle, sizeof(float)))
        return false;
    if (!tag)
        return true;
    if (!sameBits(&mesh->rotation, &state.rotation, sizeof(zvm::Quaternion)))
        return false;
    if (state.splitPairs != tag->splitFacePairs())
        return false;
    const QVector<KZFaceNormalData> &records = const_cast<KZTagNormal *>(tag)->faceRecords();
    if (records.size() != state.records.size())
        return false;
    for (int r = 0; r < records.size(); ++r) {
        const RecordInputs &was = state.records.at(r);
        const KZFaceNormalData &now = records.at(r);
        if (!sameBits(was.mode, now.cornerMode, sizeof(was.mode))
            || !sameBits(was.value, now.cornerValue, sizeof(was.value)))
            return false;
    }
    return true;
}

bool KZMeshNormals::computeMoves(KZMeshNode *mesh, KZTagNormal *tag)
{
    if (!sameInputs(mesh, tag))
        return false;
    MoveState &state = m_moves;
    m_mesh = mesh;
    Arrays &arrays = tag ? m_tagged : m_plain;

    // Vertices whose position differs (bitwise) from the last computation's.
    m_moved.resize(0);
    const int vertexCount = mesh->vertexCount();
    zvm::Vector3 *positions = state.positions.data();
    for (int v = 0; v < vertexCount; ++v) {
        const KZVertex *vertex = mesh->vertexAt(v);
        if (vertex && !sameBits(&vertex->position, &positions[v], sizeof(zvm::Vector3))) {
            positions[v] = vertex->position;
            m_moved.append(v);
        }
    }
    if (m_moved.isEmpty())
        return true;

    // The faces around the moved vertices get new normals; the corners of all their vertices
    // are regrouped. Sorted lists keep the walks over the records in memory order.
    const qint32 *start = state.ringStart.constData();
    const qint32 *corners = state.ringCorners.constData();
    m_touchedFaces.resize(0);
    for (qint32 v : qAsConst(m_moved)) {
        for (int i = start[v]; i < start[v + 1]; ++i)
            m_touchedFaces.append(corners[i] >> 2);
    }
    sortUnique(m_touchedFaces);
    zvm::Vector3 *faceNormals = arrays.faceNormals.data();
    const qint32 *touched = m_touchedFaces.constData();
    forSlices(m_touchedFaces.size(), sliceCount(m_touchedFaces.size()), [&](int begin, int end, int) {
        for (int i = begin; i < end; ++i)
            computeFaceNormal(mesh, mesh->faceAt(touched[i]), faceNormals[touched[i]]);
    });
    m_regroup.resize(0);
    for (qint32 f : qAsConst(m_touchedFaces)) {
        const KZFace *face = mesh->faceAt(f);
        for (int c = 0; c < face->cornerCount; ++c)
            m_regroup.append(face->vertexIndices[c]);
    }
    sortUnique(m_regroup);

    // Each vertex writes only its own corners (and their records), so the vertices can be
    // regrouped in parallel. The records are unshared first: the jobs then never copy them.
    if (tag && tag->faceRecordCount() > 0)
        tag->faceNormal(0);
    const float limit = smoothLimit(mesh);
    const int slices = sliceCount(m_regroup.size());
    if (m_scratch.size() < slices)
        m_scratch.resize(slices);
    const qint32 *regroup = m_regroup.constData();
    Scratch *scratch = m_scratch.data();
    forSlices(m_regroup.size(), slices, [&](int begin, int end, int job) {
        for (int i = begin; i < end; ++i)
            regroupVertex(mesh, arrays, tag, regroup[i], limit, scratch[job]);
    });
    return true;
}

void KZMeshNormals::regroupVertex(KZMeshNode *mesh, const Arrays &arrays, KZTagNormal *tag, int v,
                                  float limit, Scratch &scratch) const
{
    QVector<Group> &groups = scratch.groups;
    QVector<qint32> &cornerGroups = scratch.cornerGroups;
    const qint32 *corners = m_moves.ringCorners.constData();
    const int begin = m_moves.ringStart.at(v);
    const int end = m_moves.ringStart.at(v + 1);
    const zvm::Vector3 *faceNormals = arrays.faceNormals.constData();

    // The first group holds every face met so far at the vertex; a later group only the face
    // that opened it (as the full pass records them).
    auto sharpWith = [&](int a, qint32 f, int upTo) {
        if (a > 0)
            return tag->isSplitPair(f, groups.at(a).creator);
        for (int j = begin; j <= upTo; ++j) {
            if (tag->isSplitPair(f, corners[j] >> 2))
                return true;
        }
        return false;
    };

    groups.resize(0);
    cornerGroups.resize(0);
    for (int i = begin; i < end; ++i) {
        const qint32 f = corners[i] >> 2;
        const zvm::Vector3 n = faceNormals[f];
        const float nn = n.lengthSquared();
        int taken = -1;
        for (int a = 0; a < groups.size(); ++a) {
            if (withinLimit(groups.at(a).sum, n, nn, limit) && !(tag && sharpWith(a, f, i))) {
                taken = a;
                break;
            }
        }
        if (taken < 0) {
            taken = groups.size();
            groups.append(Group{n, 1, f});
        } else {
            groups[taken].sum += n;
            ++groups[taken].count;
        }
        cornerGroups.append(taken);
    }
    for (Group &g : groups) {
        if (g.count > 1)
            normalizeVector3(g.sum);
    }
    const int records = tag ? tag->faceRecordCount() : 0;
    for (int i = begin; i < end; ++i) {
        const qint32 f = corners[i] >> 2;
        const int c = corners[i] & 3;
        KZFace *face = mesh->faceAt(f);
        face->normals[c] = groups.at(cornerGroups.at(i - begin)).sum;
        if (f < records)
            applyCornerRecord(mesh, face, tag->faceNormal(f), c);
    }
}

void KZMeshNormals::prepare(KZMeshNode *mesh, bool full, Arrays &arrays, bool withRecords)
{
    m_mesh = mesh;
    const int vertexCount = mesh->vertexCount();
    const int faceCount = mesh->faceCount();

    // The first group of every vertex; group() appends the further ones.
    arrays.accumulators.resize(size_t(vertexCount));
    std::fill(arrays.accumulators.begin(), arrays.accumulators.end(), Accumulator());
    if (withRecords && (vertexCount != arrays.vertexCount || faceCount != arrays.faceCount || full))
        arrays.recordedFaces.resize(vertexCount + 4 * faceCount);
    if (withRecords) {
        for (int v = 0; v < vertexCount; ++v)
            arrays.recordedFaces[v].clear();
    }
    if (faceCount != arrays.faceCount || full) {
        arrays.faceNormals.resize(faceCount);
        arrays.cornerLinks.resize(4 * faceCount);
    }
    arrays.vertexCount = vertexCount;
    arrays.faceCount = faceCount;

    // Each face writes only its own normal: large meshes work in parallel jobs.
    zvm::Vector3 *normals = arrays.faceNormals.data();
    forSlices(faceCount, sliceCount(faceCount), [&](int begin, int end, int) {
        for (int f = begin; f < end; ++f) {
            const KZFace *face = mesh->faceAt(f);
            if (!face)
                continue;
            normals[f] = zvm::Vector3();
            if (!takesNormals(mesh, face))
                continue;
            computeFaceNormal(mesh, face, normals[f]);
        }
    });
}

int KZMeshNormals::group(KZMeshNode *mesh, Arrays &arrays, const KZTagNormal *tag)
{
    const float limit = smoothLimit(mesh);
    const int vertexCount = mesh->vertexCount();
    const int faceCount = mesh->faceCount();
    Accumulator *acc = arrays.accumulators.data();
    qint32 *links = arrays.cornerLinks.data();
    int nextFree = vertexCount;

    // True when a face recorded on accumulator a forms a sharp pair with f.
    auto sharpWith = [&](int a, qint32 f) {
        for (qint32 g : qAsConst(arrays.recordedFaces[a])) {
            if (tag->isSplitPair(f, g))
                return true;
        }
        return false;
    };

    for (int f = 0; f < faceCount; ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!takesNormals(mesh, face))
            continue;
        const zvm::Vector3 n = arrays.faceNormals.at(f);
        const float nn = n.lengthSquared();
        for (int c = 0; c < face->cornerCount; ++c) {
            const qint32 v = face->vertexIndices[c];
            if (tag) {
                QVector<qint32> &recorded = arrays.recordedFaces[v];
                if (!recorded.contains(f))
                    recorded.append(f);
            }
            if (acc[v].count == 0) {
                acc[v].sum = n;
                acc[v].count = 1;
                acc[v].next = -1;
                links[4 * f + c] = v;
                continue;
            }
            int taken = -1;
            int last = v;
            for (int a = v; a >= 0; a = acc[a].next) {
                if (withinLimit(acc[a].sum, n, nn, limit) && !(tag && sharpWith(a, f))) {
                    taken = a;
                    break;
                }
                last = a;
            }
            if (taken < 0) {
                taken = nextFree++;
                Accumulator opened;
                opened.sum = n;
                opened.count = 1;
                arrays.accumulators.push_back(opened);
                acc = arrays.accumulators.data();
                acc[last].next = taken;
                if (tag)
                    arrays.recordedFaces[taken] = QVector<qint32>{f};
            } else {
                acc[taken].sum += n;
                ++acc[taken].count;
            }
            links[4 * f + c] = taken;
        }
    }
    return nextFree;
}

void KZMeshNormals::finish(KZMeshNode *mesh, Arrays &arrays, int used)
{
    // Groups and faces are each written by one job only.
    Accumulator *acc = arrays.accumulators.data();
    forSlices(used, sliceCount(used), [&](int begin, int end, int) {
        for (int a = begin; a < end; ++a) {
            if (acc[a].count > 1)
                normalizeVector3(acc[a].sum);
        }
    });
    const qint32 *links = arrays.cornerLinks.constData();
    const int faceCount = mesh->faceCount();
    forSlices(faceCount, sliceCount(faceCount), [&](int begin, int end, int) {
        for (int f = begin; f < end; ++f) {
            KZFace *face = mesh->faceAt(f);
            if (!takesNormals(mesh, face))
                continue;
            for (int c = 0; c < face->cornerCount; ++c)
                face->normals[c] = acc[links[4 * f + c]].sum;
        }
    });
}
