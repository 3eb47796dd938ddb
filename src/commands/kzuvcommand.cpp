/*
 * Builds the UV menu's actions and carries out the ones that select, pin, unwrap and rearrange the
 * UV corners of meshes. A typical doCommand() gathers the working meshes, checks that there is
 * something to act on, opens a KZUndoMacro and then edits through the mesh's own methods. That
 * order matters: a guard that fails returns before a macro exists. Layout edits first collect
 * corner records and then write from them, so new positions come from the UVs as they were at the
 * start, unless a step rereads the mesh on purpose. Unwrap and relax instead take the solution's
 * current node and hand it to KZUVUnwrapper. The command classes hold no data between runs.
 */
#include "commands/kzuvcommand.h"

#include "commands/kzuvcommandwork.h"
#include "mesh/kzedgetable.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"
#include "undo/kzundomacro.h"
#include "uv/kzuvisland.h"
#include "uv/kzuvunwrapper.h"

#include <QCoreApplication>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

using zvm::Vector2;

namespace {

// A float's bits for exact-equality keys; -0 counts as +0, as the comparison does.
quint32 uvcomFloatBits(float value)
{
    // In IEEE arithmetic -0 + +0 gives +0, and other numbers keep their value. Without this step,
    // two UVs that compare equal could differ in the sign bit and land in different groups.
    value += 0.0f;
    quint32 bits;
    // Copying the bytes reads the representation without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Packs u into the high 32 bits and v into the low 32, so two UVs without NaN share a key exactly
// when both components compare equal. For example, (1, 0) gives 0x3F80000000000000.
quint64 uvcomUVKey(const Vector2 &uv)
{
    return (quint64(uvcomFloatBits(uv.x)) << 32) | uvcomFloatBits(uv.y);
}

// Record indices grouped by equal keys, without a small allocation per group: the members of each
// group ascending, the groups in order of their first member. keyed holds (key, record index)
// for every record, indices ascending; group g is members[starts[g] .. starts[g + 1]).
struct UVComGroups
{
    // Record indices, one group directly after the other.
    QVector<int> members;
    // Holds one entry more than there are groups; the last one is the end of the last group, so a
    // loop over groups runs while g + 1 < starts.size().
    QVector<int> starts;
};

// Sorts by key to bring equal keys together, then puts the groups back into record order. Keys 5,
// 3, 5 for records 0, 1, 2 sort to (3,1), (5,0), (5,2); the runs start with records 1 and 0, so
// the run of key 5 comes first, giving members 0, 2, 1 and starts 0, 2, 3.
template <typename Key>
UVComGroups uvcomGroupByKey(std::vector<std::pair<Key, int>> keyed)
{
    // Pairs compare by key and then by index, which is what leaves the indices ascending inside a
    // run.
    std::sort(keyed.begin(), keyed.end());
    // Runs of equal keys; a run's first element holds its lowest index.
    std::vector<std::pair<int, int>> runs;  // (first index, begin in keyed)
    for (size_t i = 0; i < keyed.size(); ++i) {
        // The test for i == 0 must come first, as it keeps keyed[i - 1] from reading before the
        // start.
        if (i == 0 || keyed[i].first != keyed[i - 1].first)
            runs.emplace_back(keyed[i].second, int(i));
    }
    UVComGroups groups;
    groups.members.reserve(int(keyed.size()));
    groups.starts.reserve(int(runs.size()) + 1);
    std::vector<int> runEnd(runs.size());
    // A run ends where the next one begins, and the last at the end of keyed. This relies on runs
    // still being in key order, which is why the reordering below sorts a separate index list.
    for (size_t r = 0; r < runs.size(); ++r)
        runEnd[r] = r + 1 < runs.size() ? runs[r + 1].second : int(keyed.size());
    std::vector<int> order(runs.size());
    for (size_t r = 0; r < runs.size(); ++r)
        order[r] = int(r);
    // Key order can depend on pointer values, so groups are ordered by their lowest record index
    // instead. Those indices are distinct between runs, so the sort has no ties to settle.
    std::sort(order.begin(), order.end(), [&runs](int a, int b) { return runs[a].first < runs[b].first; });
    for (int r : order) {
        groups.starts.append(groups.members.size());
        for (int i = runs[r].second; i < runEnd[r]; ++i)
            groups.members.append(keyed[i].second);
    }
    // Closes the last group. For empty input it is the sole entry, and the callers' loops over
    // groups then do nothing.
    groups.starts.append(groups.members.size());
    return groups;
}

// The current node when it is a mesh; otherwise the notice, and null.
KZMeshNode *uvcomCurrentMesh()
{
    // A missing solution is treated like a missing selection: node stays null and the notice is
    // shown.
    KZSolution *solution = KZSolution::instance();
    KZNode *node = solution ? solution->currentNode() : nullptr;
    if (!node || node->nodeType() != N_MESH) {
        kzuvcom::notFound("KZUVCommand", "Node Selection not found.");
        return nullptr;
    }
    // The cast gives null if the object is not a KZMeshNode, so callers have to test the result
    // even after the type check.
    return qobject_cast<KZMeshNode *>(node);
}

// Tells unwrap and relax whether there is a face they can work on, before they open a macro; stops
// at the first one found.
bool uvcomHasPolyFace(const KZMeshNode *mesh)
{
    for (int f = 0; f < mesh->faceCount(); ++f) {
        if (kzuvcom::polyFace(mesh, f))
            return true;
    }
    return false;
}

// Runs the pin change on every selected corner after the guard, as one macro.
template <typename Change>
void uvcomChangeSelectedPins(const QAction *action, Change change)
{
    // The guard and the walk below use this same list, so both see the same meshes.
    const QList<KZMeshNode *> meshes = kzuvcom::workingMeshes();
    if (!kzuvcom::hasSelectedCorner(meshes)) {
        kzuvcom::uvSelectionNotFound();
        return;
    }
    KZUndoMacro macro(action->text());
    // The current pin state is handed to change, which lets each command decide for itself whether
    // a corner needs a call.
    kzuvcom::forEachCorner(meshes, [&change](KZMeshNode *mesh, int f, int c, const KZFace &face) {
        if (kzuvcom::isUVSelected(face, c))
            change(mesh, f, c, kzuvcom::isPinned(face, c));
    });
}

// The bounding box of the selected corners and the line direction of "Align" and "Evenly Align".
struct UVComBox
{
    // The zeros remain only for an empty selection.
    float umin = 0.0f, umax = 0.0f, vmin = 0.0f, vmax = 0.0f;
    float cu() const { return (umin + umax) * 0.5f; }
    float cv() const { return (vmin + vmax) * 0.5f; }
    // Strictly taller than wide; a square box gives a horizontal line.
    bool vertical() const { return vmax - vmin > umax - umin; }
};

// Starts from the first record rather than from zero, since a box grown from zero would always
// include the origin. Corners at u 0.4 and 0.6 give umin 0.4, not 0. With no records the box stays
// all zero, and callers leave it to the selection guard to stop the command.
UVComBox uvcomBoxOf(const QVector<kzuvcom::CornerRecord> &records)
{
    UVComBox box;
    if (records.isEmpty())
        return box;
    box.umin = box.umax = records.first().uv.x;
    box.vmin = box.vmax = records.first().uv.y;
    for (const kzuvcom::CornerRecord &r : records) {
        box.umin = std::min(box.umin, r.uv.x);
        box.umax = std::max(box.umax, r.uv.x);
        box.vmin = std::min(box.vmin, r.uv.y);
        box.vmax = std::max(box.vmax, r.uv.y);
    }
    return box;
}

// Writes uv(old UV) to every selected corner after the guard, as one macro.
template <typename Map>
void uvcomMapSelected(const QAction *action, Map map)
{
    // map sees the UV stored in the record, collected before the first write, so the result does
    // not depend on the order of the corners.
    const QList<KZMeshNode *> meshes = kzuvcom::workingMeshes();
    const QVector<kzuvcom::CornerRecord> records = kzuvcom::selectedCorners(meshes);
    if (records.isEmpty()) {
        kzuvcom::uvSelectionNotFound();
        return;
    }
    KZUndoMacro macro(action->text());
    for (const kzuvcom::CornerRecord &r : records) {
        const Vector2 uv = map(r.uv);
        // A result that is not finite is dropped and the corner keeps its old UV; the other
        // corners are still written.
        if (kzuvcom::isFiniteUV(uv))
            r.mesh->editFaceUV(r.face, r.corner, uv);
    }
}

} // namespace

KZUVCommand::KZUVCommand(QObject *parent)
    : QAction(parent)
{
}

UVComSelectAllUV::UVComSelectAllUV(QObject *parent)
    : KZUVCommand(parent)
{
    // The text serves both as the menu label and, through text(), as the title of the undo macro,
    // so a translation changes both. The context string has to match the one in the translation
    // files.
    setText(QCoreApplication::translate("UVComSelectAllUV", "Select All UV"));
    // Unlike the text, the object name is not translated, so it identifies the action in any
    // language.
    setObjectName(QStringLiteral("UVComSelectAllUV"));
}

UVComUnSelectAllUV::UVComUnSelectAllUV(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComUnSelectAllUV", "UnSelect All UV"));
    setObjectName(QStringLiteral("UVComUnSelectAllUV"));
}

UVComLSCMUnwrap::UVComLSCMUnwrap(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComLSCMUnwrap", "LSCM Unwrap"));
    setObjectName(QStringLiteral("UVComLSCMUnwrap"));
}

UVComLSCMRelax::UVComLSCMRelax(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComLSCMRelax", "LSCM Relax"));
    setObjectName(QStringLiteral("UVComLSCMRelax"));
}

UVComGridUV::UVComGridUV(QObject *parent)
    : KZUVCommand(parent)
{
    // The visible text and the object name differ here, as they do for several commands below, so
    // one can't be derived from the other.
    setText(QCoreApplication::translate("UVComGridUV", "Grid Relax"));
    setObjectName(QStringLiteral("UVComGridUV"));
}

UVComApplyValue::UVComApplyValue(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComApplyValue", "Apply Value"));
    setObjectName(QStringLiteral("UVComApplyValue"));
}

UVComMerge::UVComMerge(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComMerge", "Merge UV"));
    setObjectName(QStringLiteral("UVComMerge"));
}

UVComDevide::UVComDevide(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComDevide", "Devide UV"));
    setObjectName(QStringLiteral("UVComDevide"));
}

UVComAlignUV::UVComAlignUV(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComAlignUV", "Align"));
    setObjectName(QStringLiteral("UVComAlignUV"));
}

UVComEvenlyAlignUV::UVComEvenlyAlignUV(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComEvenlyAlignUV", "Evenly Align"));
    setObjectName(QStringLiteral("UVComEvenlyAlignUV"));
}

UVComFlipUV::UVComFlipUV(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComFlipUV", "Flip UVs U"));
    setObjectName(QStringLiteral("UVComFlipUV"));
}

UVComFlipUVsV::UVComFlipUVsV(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComFlipUVsV", "Flip UVs V"));
    setObjectName(QStringLiteral("UVComFlipUVsV"));
}

UVComPatch::UVComPatch(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComPatch", "Stitch UV"));
    setObjectName(QStringLiteral("UVComPatch"));
}

UVComBakeUV::UVComBakeUV(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComBakeUV", "Bake UV"));
    setObjectName(QStringLiteral("UVComBakeUV"));
}

UVComPinnedUV::UVComPinnedUV(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComPinnedUV", "Pinned"));
    setObjectName(QStringLiteral("UVComPinnedUV"));
}

UVComUnPinnedUV::UVComUnPinnedUV(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComUnPinnedUV", "UnPinned"));
    setObjectName(QStringLiteral("UVComUnPinnedUV"));
}

UVComUnPinnedUVAll::UVComUnPinnedUVAll(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComUnPinnedUVAll", "UnPinned All"));
    setObjectName(QStringLiteral("UVComUnPinnedUVAll"));
}

UVComTogglePinnedUV::UVComTogglePinnedUV(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComTogglePinnedUV", "Toggle Pinned"));
    setObjectName(QStringLiteral("UVComTogglePinnedUV"));
}

UVComGroupSelect::UVComGroupSelect(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComGroupSelect", "Select Group"));
    setObjectName(QStringLiteral("UVComGroupSelect"));
}

UVComSelUV2Poly::UVComSelUV2Poly(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComSelUV2Poly", "Select UV2Poly"));
    setObjectName(QStringLiteral("UVComSelUV2Poly"));
}

UVComSelPoly2UV::UVComSelPoly2UV(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComSelPoly2UV", "Select Poly2UV"));
    setObjectName(QStringLiteral("UVComSelPoly2UV"));
}

UVComSelEdge2UV::UVComSelEdge2UV(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComSelEdge2UV", "Select Edge2UV"));
    setObjectName(QStringLiteral("UVComSelEdge2UV"));
}

UVComSelVert2UV::UVComSelVert2UV(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComSelVert2UV", "Select Vertex2UV"));
    setObjectName(QStringLiteral("UVComSelVert2UV"));
}

UVComSelUV2Edge::UVComSelUV2Edge(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComSelUV2Edge", "Select UV2Edge"));
    setObjectName(QStringLiteral("UVComSelUV2Edge"));
}

UVComClipImage::UVComClipImage(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComClipImage", "UV Image to clipboard"));
    setObjectName(QStringLiteral("UVComClipImage"));
}

UVComExportImage::UVComExportImage(QObject *parent)
    : KZUVCommand(parent)
{
    setText(QCoreApplication::translate("UVComExportImage", "UV Image to File"));
    setObjectName(QStringLiteral("UVComExportImage"));
}

// --- Selection --------------------------------------------------------------------------------

void UVComSelectAllUV::doCommand()
{
    // There is no guard here: the macro is opened even when there are no meshes or every corner is
    // already selected.
    KZUndoMacro macro(text());
    kzuvcom::forEachCorner(kzuvcom::workingMeshes(), [](KZMeshNode *mesh, int f, int c, const KZFace &face) {
        // Corners already selected are skipped, so selectUV is called just for real changes.
        if (!kzuvcom::isUVSelected(face, c))
            mesh->selectUV(f, c, true);
    });
}

void UVComUnSelectAllUV::doCommand()
{
    KZUndoMacro macro(text());
    kzuvcom::forEachCorner(kzuvcom::workingMeshes(), [](KZMeshNode *mesh, int f, int c, const KZFace &face) {
        if (kzuvcom::isUVSelected(face, c))
            mesh->selectUV(f, c, false);
    });
}

namespace {

// A face without corners would count as fully selected; callers therefore pass only faces that
// polyFace returned.
bool uvcomAllCornersSelected(const KZFace &face)
{
    for (int c = 0; c < face.cornerCount; ++c) {
        if (!kzuvcom::isUVSelected(face, c))
            return false;
    }
    return true;
}

} // namespace

void UVComSelUV2Poly::doCommand()
{
    const QList<KZMeshNode *> meshes = kzuvcom::workingMeshes();
    bool found = false;
    for (KZMeshNode *mesh : meshes) {
        // polyFace is tested for null before it is dereferenced. Hidden or already selected faces
        // count as found too, so a run can pass this guard and still change nothing. Once found is
        // set, the inner loop ends at once for the remaining meshes.
        for (int f = 0; f < mesh->faceCount() && !found; ++f)
            found = kzuvcom::polyFace(mesh, f) && uvcomAllCornersSelected(*kzuvcom::polyFace(mesh, f));
    }
    if (!found) {
        kzuvcom::uvSelectionNotFound();
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = kzuvcom::polyFace(mesh, f);
            // selectFace leaves hidden faces alone.
            if (face && uvcomAllCornersSelected(*face) && !(face->flags & KZFace::Selected)
                && !(face->flags & KZFace::Hidden))
                mesh->selectFace(f, true);
        }
    }
}

void UVComSelPoly2UV::doCommand()
{
    const QList<KZMeshNode *> meshes = kzuvcom::workingMeshes();
    bool found = false;
    for (KZMeshNode *mesh : meshes) {
        // One selected face that polyFace accepts is enough to go on, even if its corners are all
        // UV-selected already.
        for (int f = 0; f < mesh->faceCount() && !found; ++f)
            found = kzuvcom::polyFace(mesh, f) && (kzuvcom::polyFace(mesh, f)->flags & KZFace::Selected);
    }
    if (!found) {
        kzuvcom::notFound("UVComSelPoly2UV", "Face Selection not found.");
        return;
    }
    KZUndoMacro macro(text());
    kzuvcom::forEachCorner(meshes, [](KZMeshNode *mesh, int f, int c, const KZFace &face) {
        // The face flag is tested per corner because the walk visits corners, not faces.
        if ((face.flags & KZFace::Selected) && !kzuvcom::isUVSelected(face, c))
            mesh->selectUV(f, c, true);
    });
}

void UVComSelEdge2UV::doCommand()
{
    const QList<KZMeshNode *> meshes = kzuvcom::workingMeshes();
    bool found = false;
    for (KZMeshNode *mesh : meshes) {
        // Looks at the mesh's whole edge list, not just at edges of faces that polyFace accepts,
        // so the macro may open without a corner to select.
        for (const KZEdge *edge : mesh->edges()) {
            if (edge->flags & KZEdge::Selected) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        kzuvcom::notFound("UVComSelEdge2UV", "Edge Selection not found.");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        for (int f = 0; f < mesh->faceCount(); ++f) {
            const KZFace *face = kzuvcom::polyFace(mesh, f);
            // A face that polyFace rejects gets n = 0, which skips the side loop and keeps the
            // modulo below from dividing by zero.
            const int n = face ? face->cornerCount : 0;
            for (int i = 0; i < n; ++i) {
                // Wraps the last side back to the first corner: in a quad, side 3 joins corners 3
                // and 0.
                const int j = (i + 1) % n;
                const KZEdge *edge = mesh->findEdge(face->vertexIndices[i], face->vertexIndices[j]);
                if (!edge || !(edge->flags & KZEdge::Selected))
                    continue;
                for (int c : {i, j}) {
                    // The state is read afresh for each corner because neighbouring sides share
                    // one. If sides 0 and 1 are both on selected edges, corner 1 is already
                    // selected when side 1 is handled.
                    if (!kzuvcom::isUVSelected(*mesh->faceAt(f), c))
                        mesh->selectUV(f, c, true);
                }
            }
        }
    }
}

void UVComSelVert2UV::doCommand()
{
    const QList<KZMeshNode *> meshes = kzuvcom::workingMeshes();
    bool found = false;
    for (KZMeshNode *mesh : meshes) {
        // vertexAt may return null, so it is tested before the flags are read.
        for (int v = 0; v < mesh->vertexCount() && !found; ++v)
            found = mesh->vertexAt(v) && (mesh->vertexAt(v)->flags & KZVertex::Selected);
    }
    if (!found) {
        kzuvcom::notFound("UVComSelVert2UV", "Vertex Selection not found.");
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        // The set is built anew for each mesh, as a vertex index has meaning only within its own
        // mesh.
        QSet<qint32> selected;
        for (int v = 0; v < mesh->vertexCount(); ++v) {
            if (mesh->vertexAt(v) && (mesh->vertexAt(v)->flags & KZVertex::Selected))
                selected.insert(v);
        }
        for (int f = 0; f < mesh->faceCount(); ++f) {
            // Goes through anyFace, not polyFace, so this command is not limited to the faces that
            // polyFace accepts. The face is fetched again on each pass instead of being held
            // across selectUV.
            for (int c = 0; kzuvcom::anyFace(mesh, f) && c < kzuvcom::anyFace(mesh, f)->cornerCount; ++c) {
                const KZFace *face = kzuvcom::anyFace(mesh, f);
                if (selected.contains(face->vertexIndices[c]) && !kzuvcom::isUVSelected(*face, c))
                    mesh->selectUV(f, c, true);
            }
        }
    }
}

namespace {

// fn(mesh, edge) for every side of every face (any corner count) whose two corners are
// UV-selected and whose edge exists and is not selected; stops early when fn returns false.
template <typename Fn>
void uvcomForUnselectedUVEdges(const QList<KZMeshNode *> &meshes, Fn fn)
{
    // The return inside the nested loops ends the walk over the remaining meshes as well, which is
    // what makes a cheap existence test possible.
    for (KZMeshNode *mesh : meshes) {
        for (int f = 0; f < mesh->faceCount(); ++f) {
            for (int i = 0; kzuvcom::anyFace(mesh, f) && i < kzuvcom::anyFace(mesh, f)->cornerCount; ++i) {
                const KZFace *face = kzuvcom::anyFace(mesh, f);
                // The corner count is above zero here, since the loop condition has just compared
                // i with it.
                const int j = (i + 1) % face->cornerCount;
                if (!kzuvcom::isUVSelected(*face, i) || !kzuvcom::isUVSelected(*face, j))
                    continue;
                const KZEdge *edge = mesh->findEdge(face->vertexIndices[i], face->vertexIndices[j]);
                // Skipping selected edges also settles edges shared by two faces: once fn has
                // selected the edge from the first face, the second face passes over it.
                if (edge && !(edge->flags & KZEdge::Selected) && !fn(mesh, edge))
                    return;
            }
        }
    }
}

} // namespace

void UVComSelUV2Edge::doCommand()
{
    const QList<KZMeshNode *> meshes = kzuvcom::workingMeshes();
    bool found = false;
    // First pass, as a probe: returning false stops at the first hit. Edges that are already
    // selected don't count, so if no others qualify the notice appears and no macro is opened.
    uvcomForUnselectedUVEdges(meshes, [&found](KZMeshNode *, const KZEdge *) {
        found = true;
        return false;
    });
    if (!found) {
        kzuvcom::uvSelectionNotFound();
        return;
    }
    KZUndoMacro macro(text());
    // Second pass over the same meshes; returning true keeps the walk going to the end.
    uvcomForUnselectedUVEdges(meshes, [](KZMeshNode *mesh, const KZEdge *edge) {
        mesh->selectEdge(edge, true);
        return true;
    });
}

void UVComGroupSelect::doCommand()
{
    const QList<KZMeshNode *> meshes = kzuvcom::workingMeshes();
    if (!kzuvcom::hasSelectedCorner(meshes)) {
        kzuvcom::uvSelectionNotFound();
        return;
    }
    KZUndoMacro macro(text());
    for (KZMeshNode *mesh : meshes) {
        // Each mesh gets its own engine. The work mesh has to be built before the islands, which
        // refer to its faces by index.
        KZUVUnwrapper engine;
        engine.buildWorkMesh(mesh);
        engine.buildIslands();
        // A borrowed pointer; engine.workMesh keeps ownership, so work must not be used after the
        // reset below.
        const KZMeshNode *work = engine.workMesh.get();
        for (const auto &island : engine.islands) {
            bool touched = false;
            // One selected corner anywhere in the island is enough. The flags are read from the
            // work mesh's faces, while the selection further down is made on the source mesh.
            for (qint32 w : island->faces) {
                const KZFace *face = work ? work->faceAt(w) : nullptr;
                for (int c = 0; face && c < face->cornerCount && !touched; ++c)
                    touched = kzuvcom::isUVSelected(*face, c);
                if (touched)
                    break;
            }
            if (!touched)
                continue;
            // An island can be touched only if work was not null, so work is used here without
            // another test.
            for (qint32 w : island->faces) {
                const KZFace *face = work->faceAt(w);
                // Leads from a face of the work mesh back to its index in the source mesh. A face
                // without an entry gives -1 and is skipped.
                const int f = face ? engine.sourceFaceIndex.value(work->sourceFace(w), -1) : -1;
                const KZFace *source = f >= 0 ? kzuvcom::polyFace(mesh, f) : nullptr;
                for (int c = 0; source && c < source->cornerCount; ++c) {
                    // The flag is now read from the source mesh, where the change is made, so
                    // corners selected there already cause no call.
                    if (!kzuvcom::isUVSelected(*mesh->faceAt(f), c))
                        mesh->selectUV(f, c, true);
                }
            }
        }
        // Releases the engine's data for this mesh before the next one is handled.
        engine.reset();
    }
}

// --- Pins -------------------------------------------------------------------------------------

void UVComPinnedUV::doCommand()
{
    // Corners that are pinned already are left alone, so a mixed selection ends up fully pinned
    // with calls just for the difference.
    uvcomChangeSelectedPins(this, [](KZMeshNode *mesh, int f, int c, bool pinned) {
        if (!pinned)
            mesh->lockUV(f, c, true);
    });
}

void UVComUnPinnedUV::doCommand()
{
    uvcomChangeSelectedPins(this, [](KZMeshNode *mesh, int f, int c, bool pinned) {
        if (pinned)
            mesh->lockUV(f, c, false);
    });
}

void UVComTogglePinnedUV::doCommand()
{
    // Each corner flips on its own: in a mixed selection, pinned corners become free and free ones
    // pinned, so the pattern is inverted rather than made uniform.
    uvcomChangeSelectedPins(this, [](KZMeshNode *mesh, int f, int c, bool pinned) {
        mesh->lockUV(f, c, !pinned);
    });
}

void UVComUnPinnedUVAll::doCommand()
{
    const QList<KZMeshNode *> meshes = kzuvcom::workingMeshes();
    bool found = false;
    // The walk has no early exit; once found is true, the short circuit merely skips the pin test
    // for the remaining corners.
    kzuvcom::forEachCorner(meshes, [&found](KZMeshNode *, int, int c, const KZFace &face) {
        found = found || kzuvcom::isPinned(face, c);
    });
    // With no pin to remove the command ends without a notice and without a macro.
    if (!found)
        return;
    KZUndoMacro macro(text());
    kzuvcom::forEachCorner(meshes, [](KZMeshNode *mesh, int f, int c, const KZFace &face) {
        if (kzuvcom::isPinned(face, c))
            mesh->lockUV(f, c, false);
    });
}

// --- Unwrap and relax -------------------------------------------------------------------------

void UVComLSCMUnwrap::doCommand()
{
    KZMeshNode *mesh = uvcomCurrentMesh();
    // A null mesh comes first, so the later tests can use the pointer. A locked mesh, or one
    // without a usable face, ends the command silently.
    if (!mesh || mesh->isLocked() || !uvcomHasPolyFace(mesh))
        return;
    KZUVUnwrapper engine;
    KZUndoMacro macro(text());
    engine.unwrap(mesh);
    // The count is read after unwrap() has run; the layout is kept in either case and the user is
    // merely told about it.
    if (engine.closedIslands > 0) {
        // translate() fills %n with the count and picks the plural form, and arg() then fills %1.
        // Two closed parts on a mesh called Box start the text with "Box: 2 closed part(s)".
        const QString note = QCoreApplication::translate(
                                 "UVComLSCMUnwrap",
                                 "%1: %n closed part(s) without seams flattened into slivers; select the edges to cut "
                                 "along as seams first.",
                                 nullptr, engine.closedIslands)
                                 .arg(mesh->name());
        qWarning().noquote() << note;
        // The log line above is written even without a solution; only the message needs one.
        if (KZSolution *solution = KZSolution::instance())
            solution->message(note, 2);
    }
}

void UVComLSCMRelax::doCommand()
{
    // Same conditions as for unwrap, checked before the macro opens.
    KZMeshNode *mesh = uvcomCurrentMesh();
    if (!mesh || mesh->isLocked() || !uvcomHasPolyFace(mesh))
        return;
    KZUndoMacro macro(text());
    KZUVUnwrapper engine;
    engine.relax(mesh);
}

// --- Layout edits -----------------------------------------------------------------------------

void UVComAlignUV::doCommand()
{
    // The box is taken from the selection before any write. An empty selection gives a zero box,
    // which is never applied because uvcomMapSelected stops with the notice. For u from 0.2 to 0.4
    // and v from 0.1 to 0.9 the line is vertical: each corner gets u = 0.3 and keeps its v.
    const UVComBox box = uvcomBoxOf(kzuvcom::selectedCorners(kzuvcom::workingMeshes()));
    uvcomMapSelected(this, [&box](const Vector2 &uv) {
        return box.vertical() ? Vector2(box.cu(), uv.y) : Vector2(uv.x, box.cv());
    });
}

void UVComFlipUV::doCommand()
{
    // Mirrors about u = 0.5, the middle of the unit square, not about the middle of the selection:
    // 0.2 becomes 0.8, and 1.3 becomes -0.3.
    uvcomMapSelected(this, [](const Vector2 &uv) { return Vector2(1.0f - uv.x, uv.y); });
}

void UVComFlipUVsV::doCommand()
{
    // The same mirror about v = 0.5.
    uvcomMapSelected(this, [](const Vector2 &uv) { return Vector2(uv.x, 1.0f - uv.y); });
}

void UVComMerge::doCommand()
{
    const QVector<kzuvcom::CornerRecord> records = kzuvcom::selectedCorners(kzuvcom::workingMeshes());
    float su = 0.0f;
    float sv = 0.0f;
    // The mean is taken over corners, not over distinct positions. If three corners sit at u = 0
    // and one at u = 1, the result is 0.25.
    for (const kzuvcom::CornerRecord &r : records) {
        su += r.uv.x;
        sv += r.uv.y;
    }
    // Avoids 0 / 0 for an empty selection; the notice then comes from uvcomMapSelected.
    const float n = float(std::max(1, records.size()));
    const Vector2 mean(su / n, sv / n);
    uvcomMapSelected(this, [&mean](const Vector2 &) { return mean; });
}

void UVComEvenlyAlignUV::doCommand()
{
    QVector<kzuvcom::CornerRecord> records = kzuvcom::selectedCorners(kzuvcom::workingMeshes());
    if (records.isEmpty()) {
        kzuvcom::uvSelectionNotFound();
        return;
    }
    const UVComBox box = uvcomBoxOf(records);
    // The direction is settled before the projection, which flattens one side of the box to
    // nothing.
    const bool vertical = box.vertical();
    // Projects the records only; the mesh is not written until the final loop.
    for (kzuvcom::CornerRecord &r : records)
        r.uv = vertical ? Vector2(box.cu(), r.uv.y) : Vector2(r.uv.x, box.cv());
    using Record = kzuvcom::CornerRecord;
    // Sorting along the line puts equal positions next to each other, so the ranking below needs
    // to compare neighbours only.
    std::stable_sort(records.begin(), records.end(), [vertical](const Record &a, const Record &b) {
        return vertical ? a.uv.y < b.uv.y : a.uv.x < b.uv.x;
    });
    // Index of each record's projected UV among the distinct ones, in sorted order.
    QVector<int> rank(records.size());
    int distinct = 0;
    // Horizontal example: projected u values 0, 0, 0.1, 1 get ranks 0, 0, 1, 2. That makes m = 3
    // and step = 0.5, so the corners end at 0, 0, 0.5 and 1.
    for (int i = 0; i < records.size(); ++i) {
        if (i > 0 && !(records[i].uv == records[i - 1].uv))
            ++distinct;
        rank[i] = distinct;
    }
    const int m = distinct + 1;
    const Vector2 first = records.first().uv;
    const Vector2 last = records.last().uv;
    // The projected points share one coordinate, so one of dx and dy is zero and the length below
    // is simply the extent along the line.
    const float dx = last.x - first.x;
    const float dy = last.y - first.y;
    // One distinct position leaves every corner on it (no step to divide).
    const float step = m > 1 ? std::sqrt(dx * dx + dy * dy) / float(m - 1) : 0.0f;

    KZUndoMacro macro(text());
    for (int i = 0; i < records.size(); ++i) {
        const kzuvcom::CornerRecord &r = records[i];
        // The extreme positions are the first and last projected UVs themselves, so that corners
        // sharing them stay together exactly.
        Vector2 uv = r.uv;
        // Rank 0 is tested first, so with a single distinct position every corner takes this
        // branch.
        if (rank[i] == 0)
            uv = first;
        else if (rank[i] == m - 1)
            uv = last;
        else {
            // Computed from the rank alone, so corners with equal rank get exactly the same value.
            const float along = (vertical ? first.y : first.x) + float(rank[i]) * step;
            uv = vertical ? Vector2(box.cu(), along) : Vector2(along, box.cv());
        }
        if (kzuvcom::isFiniteUV(uv))
            r.mesh->editFaceUV(r.face, r.corner, uv);
    }
}

void UVComPatch::doCommand()
{
    const QVector<kzuvcom::CornerRecord> records = kzuvcom::selectedCorners(kzuvcom::workingMeshes());
    if (records.isEmpty()) {
        kzuvcom::uvSelectionNotFound();
        return;
    }
    // Records grouped by (mesh, vertex), groups in order of their first record.
    std::vector<std::pair<std::pair<quintptr, qint32>, int>> keyed;
    keyed.reserve(size_t(records.size()));
    for (int i = 0; i < records.size(); ++i) {
        const kzuvcom::CornerRecord &r = records[i];
        // The mesh pointer is part of the key because different meshes use the same vertex
        // indices. Its value serves for grouping only; the order of the groups comes from the
        // records.
        keyed.push_back({{quintptr(r.mesh), r.mesh->faceAt(r.face)->vertexIndices[r.corner]}, i});
    }
    const UVComGroups groups = uvcomGroupByKey(std::move(keyed));
    KZUndoMacro macro(text());
    // Only the moved corner of a face changes, so it is written alone; a corner already at the
    // first corner's UV makes no step.
    for (int g = 0; g + 1 < groups.starts.size(); ++g) {
        // The first record of a group is the target and is never written itself. A group of one
        // leaves the inner loop without work.
        const kzuvcom::CornerRecord &p = records[groups.members[groups.starts[g]]];
        for (int k = groups.starts[g] + 1; k < groups.starts[g + 1]; ++k) {
            const kzuvcom::CornerRecord &q = records[groups.members[k]];
            const Vector2 uv = p.mesh->faceAt(p.face)->uvs[p.corner];
            // If the target's UV is not finite, it is not spread to the other corners.
            if (kzuvcom::isFiniteUV(uv))
                q.mesh->editFaceUV(q.face, q.corner, uv);
        }
    }
}

void UVComDevide::doCommand()
{
    const QVector<kzuvcom::CornerRecord> records = kzuvcom::selectedCorners(kzuvcom::workingMeshes());
    if (records.isEmpty()) {
        kzuvcom::uvSelectionNotFound();
        return;
    }
    // Records grouped by their exact UV (meshes mixed), groups in order of their first record; a
    // UV with a NaN equals nothing, so it stays alone.
    std::vector<std::pair<std::pair<int, quint64>, int>> keyed;
    keyed.reserve(size_t(records.size()));
    for (int i = 0; i < records.size(); ++i) {
        const Vector2 &uv = records[i].uv;
        // The leading 1 keeps these keys apart from the UV keys, which lead with 0, and the record
        // index makes each one unique.
        if (std::isnan(uv.x) || std::isnan(uv.y))
            keyed.push_back({{1, quint64(i)}, i});
        else
            keyed.push_back({{0, uvcomUVKey(uv)}, i});
    }
    const UVComGroups groups = uvcomGroupByKey(std::move(keyed));
    // One fifth of the way from the recorded UV toward the face's current UV centre.
    auto moveInward = [](const kzuvcom::CornerRecord &r) {
        // The face is read at the time of the move, so the centre includes moves made earlier in
        // this run, while the starting point is still the recorded UV.
        const KZFace *face = r.mesh->faceAt(r.face);
        Vector2 centre(0.0f, 0.0f);
        for (int c = 0; c < face->cornerCount; ++c) {
            centre.x += face->uvs[c].x;
            centre.y += face->uvs[c].y;
        }
        // The count can't be zero, since the record names a corner of this face. With corners
        // (0,0), (3,0), (0,3) the centre is (1,1), and the corner at (0,0) moves to (0.2, 0.2).
        centre.x /= float(face->cornerCount);
        centre.y /= float(face->cornerCount);
        const Vector2 d(centre.x - r.uv.x, centre.y - r.uv.y);
        // A corner already at the centre has no direction to move in. A NaN distance fails this
        // test too, so nothing is written then.
        if (std::sqrt(d.x * d.x + d.y * d.y) > 0.0f) {
            const Vector2 uv(r.uv.x + 0.2f * d.x, r.uv.y + 0.2f * d.y);
            if (kzuvcom::isFiniteUV(uv))
                r.mesh->editFaceUV(r.face, r.corner, uv);
        }
    };
    KZUndoMacro macro(text());
    for (int g = 0; g + 1 < groups.starts.size(); ++g) {
        const int first = groups.starts[g];
        const int end = groups.starts[g + 1];
        // A UV held by a single selected corner is not shared, so there is nothing to split.
        if (end - first < 2)
            continue;
        // The first member moves after the others. The order shows when two members lie on one
        // face, because the later move then sees a centre shifted by the earlier one.
        for (int k = first + 1; k < end; ++k)
            moveInward(records[groups.members[k]]);
        moveInward(records[groups.members[first]]);
    }
}
