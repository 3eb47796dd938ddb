#include "commands/kznormalcommand.h"

#include "mesh/kzmeshcommit.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshslots.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsolution.h"
#include "undo/kztagcommands.h"
#include "undo/kzundomacro.h"

#include <QCoreApplication>
#include <QSet>

#include <algorithm>
#include <cmath>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

// A mesh the command works on, with its normal tag and its node rotation.
struct Target
{
    KZMeshNode *mesh = nullptr;
    KZTagNormal *tag = nullptr;
    Quaternion rotation;
    Quaternion conjugate;
};

// The selected, unlocked meshes with a normal tag and a selected element of an asked kind, in the
// project's mesh order (the order does not change the result; it keeps the history stable).
QList<Target> targetMeshes(bool vertices, bool edges, bool faces)
{
    QList<Target> targets;
    KZProject *project = KZProject::instance();
    if (!project)
        return targets;
    QSet<KZMeshNode *> found;
    collectSelectedMeshes(found, vertices, edges, faces, qint32(N_TAGNORMAL));
    for (KZMeshNode *mesh : project->meshes()) {
        if (!found.contains(mesh))
            continue;
        if (KZTagNormal *tag = KZTagNormal::of(mesh))
            targets.append({mesh, tag, mesh->rotation, mesh->rotation.conjugate()});
    }
    return targets;
}

// Runs body on every target inside one macro titled with the action's text; nothing at all when
// there is no target.
template <typename Body>
void runOnTargets(const QAction *action, const QList<Target> &targets, Body body)
{
    KZSolution *solution = KZSolution::instance();
    if (!solution || targets.isEmpty())
        return;
    KZUndoMacro macro(solution, action->text());
    for (const Target &target : targets)
        body(target);
}

// A copy of face f's record as it is now: the corners past the face's corner count automatic with
// the value (1, 0, 0, 0). False when the face has no record.
bool recordCopy(const Target &target, int f, const KZFace &face, KZFaceNormalData &out)
{
    const KZFaceNormalData *record = target.tag->faceNormal(f);
    if (!record)
        return false;
    out = *record;
    out.faceIndex = f;
    for (int c = kzmeshslots::cornersOf(face); c < 4; ++c) {
        out.setCorner(c, KZFaceNormalData::Automatic, Quaternion());
    }
    return true;
}

void pushEdit(const Target &target, const KZFaceNormalData &before, const KZFaceNormalData &after)
{
    KZSolution::instance()->pushCommand(new editNormalCommand(target.mesh, target.tag, before, after));
}

void fixCorner(KZFaceNormalData &record, int c, const KZFace &face)
{
    const Vector3 &n = face.normals[c];
    record.cornerMode[c] = KZFaceNormalData::Fixed;
    record.cornerValue[c] = Quaternion(0.0f, n.x, n.y, n.z);
}

// For each selected vertex in slot order and each face of its face list that exists and has a
// record: fn(vertex, face index, face).
template <typename Fn>
void vertexPass(const Target &target, Fn fn)
{
    const KZMeshNode *mesh = target.mesh;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        const KZVertex *vertex = mesh->vertexAt(v);
        if (!vertex || !(vertex->flags & KZVertex::Selected))
            continue;
        const QVector<qint32> faces = vertex->faces;
        for (qint32 f : faces) {
            const KZFace *face = f >= 0 && f < mesh->faceCount() ? mesh->faceAt(f) : nullptr;
            if (face && target.tag->faceNormal(f))
                fn(v, f, *face);
        }
    }
}

// For each selected face in slot order that has a record: fn(face index, face).
template <typename Fn>
void facePass(const Target &target, Fn fn)
{
    const KZMeshNode *mesh = target.mesh;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        if (face && (face->flags & KZFace::Selected) && target.tag->faceNormal(f))
            fn(f, *face);
    }
}

// For each corner of face at vertex v: change(record, corner), one command per changed corner.
// filter(mode) picks the corners that take part.
template <typename Filter, typename Change>
void editCornersAt(const Target &target, int v, int f, const KZFace &face, Filter filter, Change change)
{
    for (int c = 0; c < kzmeshslots::cornersOf(face); ++c) {
        if (face.vertexIndices[c] != v)
            continue;
        KZFaceNormalData before;
        if (!recordCopy(target, f, face, before) || !filter(before.cornerMode[c]))
            continue;
        KZFaceNormalData after = before;
        change(after, c);
        pushEdit(target, before, after);
    }
}

// The corners of face that pass filter (at vertex v, or all with v < 0) changed in one command,
// pushed also when none passed.
template <typename Filter, typename Change>
void editFace(const Target &target, int v, int f, const KZFace &face, Filter filter, Change change)
{
    KZFaceNormalData before;
    if (!recordCopy(target, f, face, before))
        return;
    KZFaceNormalData after = before;
    for (int c = 0; c < kzmeshslots::cornersOf(face); ++c) {
        if ((v < 0 || face.vertexIndices[c] == v) && filter(after.cornerMode[c]))
            change(after, c);
    }
    pushEdit(target, before, after);
}

// The sum of the current normals of the corners at vertex v over the faces of its face list.
Vector3 cornerNormalSum(const KZMeshNode *mesh, int v)
{
    Vector3 sum;
    for (qint32 f : mesh->vertexAt(v)->faces) {
        const KZFace *face = f >= 0 && f < mesh->faceCount() ? mesh->faceAt(f) : nullptr;
        if (!face)
            continue;
        for (int c = 0; c < kzmeshslots::cornersOf(*face); ++c) {
            if (face->vertexIndices[c] == v)
                sum += face->normals[c];
        }
    }
    return sum;
}

bool anyMode(quint8)
{
    return true;
}

bool notFixed(quint8 mode)
{
    return mode != KZFaceNormalData::Fixed;
}

bool isFixed(quint8 mode)
{
    return mode == KZFaceNormalData::Fixed;
}

void crease(const QAction *action, bool add)
{
    runOnTargets(action, targetMeshes(false, true, false), [add](const Target &target) {
        // Key order, so that the history does not depend on hashing.
        QList<quint64> keys;
        for (const KZEdge *edge : target.mesh->edges()) {
            if (edge->flags & KZEdge::Selected)
                keys.append(edge->key());
        }
        std::sort(keys.begin(), keys.end());
        for (quint64 key : keys) {
            KZSolution::instance()->pushCommand(new creaseNormalCommand(
                target.mesh, target.tag, KZEdge::lowerOfKey(key), KZEdge::higherOfKey(key), add));
        }
    });
}

} // namespace

KZNormalCommand::KZNormalCommand(QObject *parent)
    : QAction(parent)
{
}

// --- Crease, Uncrease, Select Crease -----------------------------------------------------------

NormalComCrease::NormalComCrease(QObject *parent)
    : KZNormalCommand(parent)
{
    setText(QCoreApplication::translate("NormalComCrease", "Crease"));
    setObjectName(QStringLiteral("NormalComCrease"));
}

void NormalComCrease::doCommand()
{
    crease(this, true);
}

NormalComUncrease::NormalComUncrease(QObject *parent)
    : KZNormalCommand(parent)
{
    setText(QCoreApplication::translate("NormalComUncrease", "Uncrease"));
    setObjectName(QStringLiteral("NormalComUncrease"));
}

void NormalComUncrease::doCommand()
{
    crease(this, false);
}

NormalComSelectCrease::NormalComSelectCrease(QObject *parent)
    : KZNormalCommand(parent)
{
    setText(QCoreApplication::translate("NormalComSelectCrease", "Select Crease"));
    setObjectName(QStringLiteral("NormalComSelectCrease"));
}

void NormalComSelectCrease::doCommand()
{
    KZProject *project = KZProject::instance();
    if (!project)
        return;
    QList<Target> kept;
    for (KZMeshNode *mesh : project->treeMeshes()) {
        if (!mesh || !mesh->isSelected() || mesh->isLocked())
            continue;
        KZTagNormal *tag = KZTagNormal::of(mesh);
        if (tag && !tag->creaseEdges().isEmpty())
            kept.append({mesh, tag, mesh->rotation, mesh->rotation.conjugate()});
    }
    runOnTargets(this, kept, [](const Target &target) {
        QList<quint64> keys = target.tag->creaseEdges().values();
        std::sort(keys.begin(), keys.end());
        for (quint64 key : keys) {
            if (const KZEdge *edge = target.mesh->findEdge(KZEdge::lowerOfKey(key), KZEdge::higherOfKey(key)))
                target.mesh->selectEdge(edge, true);
        }
    });
}

// --- Fix, Unfix, Initialize --------------------------------------------------------------------

NormalComFixNormal::NormalComFixNormal(QObject *parent)
    : KZNormalCommand(parent)
{
    setText(QCoreApplication::translate("NormalComFixNormal", "Fix Normal"));
    setObjectName(QStringLiteral("NormalComFixNormal"));
}

void NormalComFixNormal::doCommand()
{
    runOnTargets(this, targetMeshes(true, false, true), [](const Target &target) {
        vertexPass(target, [&target](int v, int f, const KZFace &face) {
            editCornersAt(target, v, f, face, anyMode,
                          [&face](KZFaceNormalData &record, int c) { fixCorner(record, c, face); });
        });
        // One command after each corner, each holding the corners fixed so far.
        facePass(target, [&target](int f, const KZFace &face) {
            KZFaceNormalData before;
            if (!recordCopy(target, f, face, before))
                return;
            KZFaceNormalData after = before;
            for (int c = 0; c < kzmeshslots::cornersOf(face); ++c) {
                fixCorner(after, c, face);
                pushEdit(target, before, after);
            }
        });
    });
}

NormalComUnfixNormal::NormalComUnfixNormal(QObject *parent)
    : KZNormalCommand(parent)
{
    setText(QCoreApplication::translate("NormalComUnfixNormal", "Unfix Normal"));
    setObjectName(QStringLiteral("NormalComUnfixNormal"));
}

void NormalComUnfixNormal::doCommand()
{
    runOnTargets(this, targetMeshes(true, false, true), [](const Target &target) {
        // The fixed corner keeps its current direction as a rotation of its automatic normal.
        const auto keepDirection = [&target](const KZFace &face) {
            return [&target, &face](KZFaceNormalData &record, int c) {
                record.rotateCornerTo(c, face.normals[c], target.conjugate, face);
            };
        };
        vertexPass(target, [&](int v, int f, const KZFace &face) {
            editFace(target, v, f, face, isFixed, keepDirection(face));
        });
        facePass(target, [&](int f, const KZFace &face) {
            editFace(target, -1, f, face, isFixed, keepDirection(face));
        });
    });
}

NormalComInitializeNormal::NormalComInitializeNormal(QObject *parent)
    : KZNormalCommand(parent)
{
    setText(QCoreApplication::translate("NormalComInitializeNormal", "Initialize Normal"));
    setObjectName(QStringLiteral("NormalComInitializeNormal"));
}

void NormalComInitializeNormal::doCommand()
{
    // Only the mode goes back to automatic; the value stays for a later fix or rotation to replace.
    const auto automatic = [](KZFaceNormalData &record, int c) {
        record.cornerMode[c] = KZFaceNormalData::Automatic;
    };
    runOnTargets(this, targetMeshes(true, false, true), [&automatic](const Target &target) {
        vertexPass(target, [&](int v, int f, const KZFace &face) { editFace(target, v, f, face, anyMode, automatic); });
        facePass(target, [&](int f, const KZFace &face) { editFace(target, -1, f, face, anyMode, automatic); });
    });
}

// --- Unify, Averaging, Flatten ------------------------------------------------------------------

NormalComUnifyNormal::NormalComUnifyNormal(QObject *parent)
    : KZNormalCommand(parent)
{
    setText(QCoreApplication::translate("NormalComUnifyNormal", "Unify Normal"));
    setObjectName(QStringLiteral("NormalComUnifyNormal"));
}

void NormalComUnifyNormal::doCommand()
{
    runOnTargets(this, targetMeshes(true, false, false), [](const Target &target) {
        KZMeshNode *mesh = target.mesh;
        int current = -1;
        Vector3 direction;
        vertexPass(target, [&](int v, int f, const KZFace &face) {
            // Each vertex's direction is taken before any of its corners changes.
            if (v != current) {
                current = v;
                direction = cornerNormalSum(mesh, v).normalized();
            }
            editCornersAt(target, v, f, face, notFixed, [&](KZFaceNormalData &record, int c) {
                record.rotateCornerTo(c, direction, target.conjugate, face);
            });
        });
    });
}

NormalComAveragingNormal::NormalComAveragingNormal(QObject *parent)
    : KZNormalCommand(parent)
{
    setText(QCoreApplication::translate("NormalComAveragingNormal", "Averaging Normal"));
    setObjectName(QStringLiteral("NormalComAveragingNormal"));
}

void NormalComAveragingNormal::doCommand()
{
    const QList<Target> targets = targetMeshes(true, false, false);
    // One direction for the whole command: the mean of every corner normal at a selected vertex.
    Vector3 sum;
    for (const Target &target : targets) {
        for (int v = 0; v < target.mesh->vertexCount(); ++v) {
            const KZVertex *vertex = target.mesh->vertexAt(v);
            if (vertex && (vertex->flags & KZVertex::Selected))
                sum += cornerNormalSum(target.mesh, v);
        }
    }
    const Vector3 direction = sum.normalized();
    runOnTargets(this, targets, [&direction](const Target &target) {
        vertexPass(target, [&](int v, int f, const KZFace &face) {
            editCornersAt(target, v, f, face, notFixed, [&](KZFaceNormalData &record, int c) {
                record.rotateCornerTo(c, direction, target.conjugate, face);
            });
        });
    });
}

NormalComFlatX::NormalComFlatX(QObject *parent)
    : KZNormalCommand(parent)
{
    setText(QCoreApplication::translate("NormalComFlatX", "Flatten to X axis"));
    setObjectName(QStringLiteral("NormallComFlatX"));
}

void NormalComFlatX::doCommand()
{
    runOnTargets(this, targetMeshes(true, false, false), [](const Target &target) {
        vertexPass(target, [&](int v, int f, const KZFace &face) {
            for (int c = 0; c < kzmeshslots::cornersOf(face); ++c) {
                if (face.vertexIndices[c] != v)
                    continue;
                KZFaceNormalData before;
                if (!recordCopy(target, f, face, before) || before.cornerMode[c] != KZFaceNormalData::Rotated)
                    continue;
                // Drop the x part in the node's own frame, then turn back.
                Vector3 flat = face.normals[c];
                flat.mul(target.conjugate);
                const float yz = std::sqrt(flat.y * flat.y + flat.z * flat.z);
                flat = yz > 0.0f ? Vector3(0.0f, flat.y / yz, flat.z / yz) : Vector3();
                flat.mul(target.rotation);
                if (flat.length() == 0.0f)
                    continue;
                KZFaceNormalData after = before;
                after.rotateCornerTo(c, flat, target.conjugate, face);
                pushEdit(target, before, after);
            }
        });
    });
}
