#include "mesh/kzmeshnormals.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kztagnormal.h"

#include <cmath>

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

} // namespace

void KZMeshNormals::computeSmooth(KZMeshNode *mesh, bool full)
{
    prepare(mesh, full, m_plain, false);
    const int used = group(mesh, m_plain, nullptr);
    finish(mesh, m_plain, used);
}

void KZMeshNormals::computeFromTag(KZMeshNode *mesh, KZTagNormal *tag, bool full)
{
    if (!tag || tag->faceRecordCount() == 0) {
        computeSmooth(mesh, full);
        return;
    }
    prepare(mesh, full, m_tagged, true);
    const int used = group(mesh, m_tagged, tag);
    finish(mesh, m_tagged, used);

    // Corner records: remember the automatic normal, then apply fixed and rotated normals.
    const int faces = qMin(mesh->faceCount(), tag->faceRecordCount());
    for (int f = 0; f < faces; ++f) {
        KZFace *face = mesh->faceAt(f);
        if (!takesNormals(mesh, face))
            continue;
        KZFaceNormalData *record = tag->faceNormal(f);
        for (int c = 0; c < face->cornerCount; ++c) {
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
    }
}

void KZMeshNormals::prepare(KZMeshNode *mesh, bool full, Arrays &arrays, bool withRecords)
{
    m_mesh = mesh;
    const int vertexCount = mesh->vertexCount();
    const int faceCount = mesh->faceCount();

    if (vertexCount == arrays.vertexCount && faceCount == arrays.faceCount && !full) {
        Accumulator *acc = arrays.accumulators.data();
        for (int v = 0; v < vertexCount; ++v)
            acc[v] = Accumulator();
    } else {
        arrays.accumulators.fill(Accumulator(), vertexCount + 4 * faceCount);
        if (withRecords)
            arrays.recordedFaces.resize(vertexCount + 4 * faceCount);
    }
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

    zvm::Vector3 *normals = arrays.faceNormals.data();
    for (int f = 0; f < faceCount; ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (!face)
            continue;
        normals[f] = zvm::Vector3();
        if (!takesNormals(mesh, face))
            continue;
        const qint32 *vi = face->vertexIndices;
        if (face->cornerCount == 3) {
            triangleNormal(normals[f], mesh->vertexAt(vi[0])->position,
                           mesh->vertexAt(vi[1])->position, mesh->vertexAt(vi[2])->position);
        } else {
            quadNormal(normals[f], mesh->vertexAt(vi[0])->position, mesh->vertexAt(vi[1])->position,
                       mesh->vertexAt(vi[2])->position, mesh->vertexAt(vi[3])->position);
        }
    }
}

int KZMeshNormals::group(KZMeshNode *mesh, Arrays &arrays, const KZTagNormal *tag)
{
    const float limit = std::cos(mesh->smoothAngle() * (1.0f / 180.0f) * kPi);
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
                const float ss = acc[a].sum.lengthSquared();
                float cosine = 0.0f;
                if (nn != 0.0f && ss != 0.0f)
                    cosine = acc[a].sum.dot(n) / std::sqrt(ss * nn);
                if (cosine > limit && !(tag && sharpWith(a, f))) {
                    taken = a;
                    break;
                }
                last = a;
            }
            if (taken < 0) {
                taken = nextFree++;
                acc[last].next = taken;
                acc[taken].sum = n;
                acc[taken].count = 1;
                acc[taken].next = -1;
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
    Accumulator *acc = arrays.accumulators.data();
    for (int a = 0; a < used; ++a) {
        if (acc[a].count > 1)
            normalizeVector3(acc[a].sum);
    }
    const qint32 *links = arrays.cornerLinks.constData();
    const int faceCount = mesh->faceCount();
    for (int f = 0; f < faceCount; ++f) {
        KZFace *face = mesh->faceAt(f);
        if (!takesNormals(mesh, face))
            continue;
        for (int c = 0; c < face->cornerCount; ++c)
            face->normals[c] = acc[links[4 * f + c]].sum;
    }
}
