#pragma once

// The working set and the shared guard of the UV commands (kzuvcommand*.cpp only).

#include "edit/kzedituv.h"
#include "math/zvm.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzsolution.h"

#include <QCoreApplication>
#include <QList>
#include <QVector>

namespace kzuvcom {

// The selected, unlocked meshes of the project's mesh list, in list order.
inline QList<KZMeshNode *> workingMeshes()
{
    return kzedit::UVDrag::editableMeshes();
}

// Face f when it is occupied and has three or four corners.
inline KZFace *polyFace(const KZMeshNode *mesh, int f)
{
    KZFace *face = mesh->faceAt(f);
    return face && face->cornerCount >= 3 && face->cornerCount <= 4 ? face : nullptr;
}

// Face f when it is occupied, with any corner count.
inline KZFace *anyFace(const KZMeshNode *mesh, int f)
{
    KZFace *face = mesh->faceAt(f);
    return face && face->cornerCount >= 1 && face->cornerCount <= 4 ? face : nullptr;
}

// fn(mesh, face index, corner, face) for every corner of the faces of three or four corners of the
// meshes; the face is read again at each corner, so a flag written earlier in the run is seen.
template <typename Fn>
void forEachCorner(const QList<KZMeshNode *> &meshes, Fn fn)
{
    for (KZMeshNode *mesh : meshes) {
        for (int f = 0; f < mesh->faceCount(); ++f) {
            for (int c = 0;; ++c) {
                const KZFace *face = polyFace(mesh, f);
                if (!face || c >= face->cornerCount)
                    break;
                fn(mesh, f, c, *face);
            }
        }
    }
}

inline bool isUVSelected(const KZFace &face, int c)
{
    return face.cornerFlags[c] & KZFace::CornerSelected;
}

inline bool isPinned(const KZFace &face, int c)
{
    return face.cornerFlags[c] & KZFace::CornerLocked;
}

// A selected UV corner and its UV when the record was made.
struct CornerRecord
{
    KZMeshNode *mesh = nullptr;
    qint32 face = -1;
    qint32 corner = -1;
    zvm::Vector2 uv;
};

inline QVector<CornerRecord> selectedCorners(const QList<KZMeshNode *> &meshes)
{
    QVector<CornerRecord> records;
    forEachCorner(meshes, [&records](KZMeshNode *mesh, int f, int c, const KZFace &face) {
        if (isUVSelected(face, c))
            records.append({mesh, f, c, face.uvs[c]});
    });
    return records;
}

inline bool hasSelectedCorner(const QList<KZMeshNode *> &meshes)
{
    for (KZMeshNode *mesh : meshes) {
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = polyFace(mesh, f);
            for (int c = 0; face && c < face->cornerCount; ++c) {
                if (isUVSelected(*face, c))
                    return true;
            }
        }
    }
    return false;
}

// The notice of a command that found nothing to work on.
inline void notFound(const char *context, const char *text)
{
    if (KZSolution *solution = KZSolution::instance())
        solution->message(QCoreApplication::translate(context, text), 4);
}

inline void uvSelectionNotFound()
{
    notFound("KZUVCommand", "UV Selection not found.");
}

inline bool isFiniteUV(const zvm::Vector2 &uv)
{
    return std::isfinite(uv.x) && std::isfinite(uv.y);
}

} // namespace kzuvcom
