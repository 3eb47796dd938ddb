/*
 * Checks the corner normals that a mesh update writes into its faces, both when everything is
 * computed afresh and when only the surroundings of moved vertices are redone. Small fixtures with
 * known answers cover single rules such as the smooth angle, sharp pairs, fixed or rotated corners
 * and zero normals. Larger and random meshes are compared bit for bit, either with a fresh mesh in
 * the same positions or with a plain reimplementation of the grouping kept here. Tests that ask
 * whether a corner was written at all first fill the faces with a sentinel, so the fill has to
 * come after the earlier updates and before the one under test. Drags are announced by marking the
 * geometry and vertex data dirty before updating.
 */
#include "kztest.h"
#include "kznear.h"

#include "kzmeshfixtures.h"

#include "mesh/kzgeometry.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshnormals.h"
#include "mesh/kzmeshrecords.h"
#include "rig/kztagnormal.h"
#include "scene/kznodetype.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstring>


using namespace kzmesh;

namespace {

// About 12 long, so it cannot equal a unit normal or the zero normal of a face without area.
const zvm::Vector3 kSentinel(7, 7, 7);

// Two triangles hinged on the edge {0, 1} along X; the normal of the second is turned by `hinge`
// degrees against the first (+Z). Faces: 0 = (0, 2, 1), 1 = (0, 1, 3).
std::unique_ptr<KZMeshNode> hinge(float degrees)
{
    // With the winding that gives face 0 the normal +Z, face 1 gets (0, sin, cos) of the angle. At
    // 0 degrees vertex 3 is (0.5, -1, 0) and the pair is flat; at 90 it is (0.5, 0, 1) and the
    // second normal is +Y.
    auto mesh = std::make_unique<KZMeshNode>();
    mesh->appendVertex({0, 0, 0});
    mesh->appendVertex({1, 0, 0});
    mesh->appendVertex({0.5f, 1, 0});
    mesh->appendVertex({0.5f, -std::cos(degrees * kzmesh::kDeg), std::sin(degrees * kzmesh::kDeg)});
    addFace(*mesh, {0, 2, 1});
    addFace(*mesh, {0, 1, 3});
    return mesh;
}

// Recomputes the normal from the current vertex positions instead of reading the face, so it
// serves as an expected value. The slot must hold a face of three or four corners with existing
// vertices: anything but a triangle is read as a quad, four indices deep.
zvm::Vector3 faceNormalOf(const KZMeshNode &mesh, int f)
{
    const KZFace *face = mesh.faceAt(f);
    zvm::Vector3 n;
    const qint32 *v = face->vertexIndices;
    if (face->cornerCount == 3)
        triangleNormal(n, mesh.vertexPosition(v[0]), mesh.vertexPosition(v[1]), mesh.vertexPosition(v[2]));
    else
        quadNormal(n, mesh.vertexPosition(v[0]), mesh.vertexPosition(v[1]), mesh.vertexPosition(v[2]),
                   mesh.vertexPosition(v[3]));
    return n;
}

// Overwrites all four normals even of faces with fewer corners, so a write to an unused corner
// shows up as well. Emptied slots are skipped.
void fillSentinels(KZMeshNode &mesh)
{
    for (KZFace *face : mesh.faces()) {
        if (face)
            std::fill(face->normals, face->normals + 4, kSentinel);
    }
}

// Call it after the last face is added, because the records are sized to the face count of that
// moment. Passing false leaves the tag without records, the state in which split pairs are not
// read.
KZTagNormal *addNormalTag(KZMeshNode &mesh, bool withRecords = true)
{
    auto *tag = new KZTagNormal;
    mesh.appendTag(tag);
    if (withRecords)
        tag->faceRecords().resize(mesh.faceCount());
    return tag;
}


// Fixtures for comparing drags with full computations; each name builds the same mesh every time.
std::unique_ptr<KZMeshNode> moveFixture(const QString &name)
{
    // A name matching none of the branches falls through to the plain grid of size 10, so a
    // misspelt fixture name still yields a mesh.
    if (name == "cube")
        return cube();
    if (name == "fan") {
        auto mesh = oneRing(7);
        return mesh;
    }
    if (name == "mixed") {
        // Triangles and quads with a line, a point, a face repeating a vertex, an emptied slot
        // and a vertex without faces.
        auto mesh = grid(3);
        mesh->appendVertex({1.5f, 1.5f, 1});
        addFace(*mesh, {0, 5, 1});
        addFace(*mesh, {5, 6, 10});
        addFace(*mesh, {6, 7});
        addFace(*mesh, {9});
        addFace(*mesh, {10, 11, 11, 15});
        // Leaves a hole in slot 4 and the later faces at their indexes, so loops over the slots
        // have to test for null.
        mesh->removeFace(4);
        mesh->appendVertex({9, 9, 9});
        return mesh;
    }
    // The large grid is regrouped in parallel jobs.
    auto mesh = grid(name == "tagged grid" ? 6 : name == "large tagged grid" ? 100 : 10);
    // The limit cosine at 25 degrees is about 0.906, so modest moves already split neighbouring
    // faces into separate groups.
    if (name == "hard-edged grid")
        mesh->setSmoothAngle(25.0f);
    // Matches both the small and the large tagged grid. The mesh is given a quarter turn about Y
    // because the axes of rotated corners turn with the mesh.
    if (name.endsWith("tagged grid")) {
        mesh->rotation = zvm::Quaternion(std::sqrt(0.5f), 0, std::sqrt(0.5f), 0);
        KZTagNormal *tag = addNormalTag(*mesh);
        for (int f = 0; f + 1 < mesh->faceCount(); f += 3)
            tag->splitFacePairs().insert(KZTagNormal::facePairKey(f, f + 1));
        // In the 6 by 6 grid these faces lie one row apart and share an edge. In the 100 by 100
        // grid they are six columns apart in one row and share no vertex, so there the pair
        // separates nothing.
        tag->splitFacePairs().insert(KZTagNormal::facePairKey(14, 20));
        // As f is a multiple of 4 here, the fixed corner is 0 and the rotated one is 1.
        for (int f = 0; f < mesh->faceCount(); f += 4) {
            KZFaceNormalData *record = tag->faceNormal(f);
            record->cornerMode[f % 4] = KZFaceNormalData::Fixed;
            // For a fixed corner the last three components are the normal, here (0.6, 0, 0.8); for
            // a rotated one the first is an angle in radians and the rest an axis.
            record->cornerValue[f % 4] = zvm::Quaternion(0, 0.6f, 0, 0.8f);
            record->cornerMode[(f + 1) % 4] = KZFaceNormalData::Rotated;
            record->cornerValue[(f + 1) % 4] = zvm::Quaternion(30 * kzmesh::kDeg, 1, 1, 0);
        }
    }
    return mesh;
}

// Stricter than comparing floats: it tells -0 from +0, and it accepts two NaNs of the same bits.
// Padding bytes would be compared too, so the vector type must have none.
bool sameBits(const zvm::Vector3 &a, const zvm::Vector3 &b)
{
    return std::memcmp(&a, &b, sizeof(zvm::Vector3)) == 0;
}

// Drags a random vertex subset: some go far (hard edges), some onto a neighbour (zero normals).
void dragSome(KZMeshNode &mesh, QRandomGenerator &random)
{
    // About a quarter of the vertices move. No slot is tested for being empty, so the mesh must
    // have a vertex in each one.
    const int count = mesh.vertexCount();
    for (int v = 0; v < count; ++v) {
        if (random.bounded(4) != 0)
            continue;
        zvm::Vector3 p = mesh.vertexPosition(v);
        switch (random.bounded(3)) {
        case 0:
            // The next vertex has not been visited yet and is still where the round began, except
            // for the last vertex, which wraps to vertex 0 and may land on its new place. Two
            // corners in one spot leave a triangle without area.
            p = mesh.vertexPosition((v + 1) % count);
            break;
        case 1:
            p += zvm::Vector3(0, 0, float(random.bounded(2.0)) - 1.0f);
            break;
        default:
            // The order in which the three arguments draw their numbers is left to the compiler.
            // No test relies on it, because the resulting positions are copied to the fresh mesh
            // instead of being drawn again.
            p += zvm::Vector3(float(random.bounded(0.2)), float(random.bounded(3.0)) - 1.5f,
                              float(random.bounded(4.0)) - 2.0f);
            break;
        }
        mesh.setVertexPosition(v, p);
    }
}

// The smoothing as plainly stated, for comparison with the builder: faces in slot order, corners
// in order; each vertex keeps the running sums of its groups; a face joins the first group whose
// sum lies within the smooth angle of its normal (none at a smooth angle of 0; with a tag: and
// forming no sharp pair with a face recorded on the group: the first group records every face met at the vertex, a later one
// the face that opened it), else opens a group; groups of several faces are normalised. Returns
// the automatic normal of every corner (four per face slot) and marks the faces that take normals.
QVector<zvm::Vector3> plainSmoothing(const KZMeshNode &mesh, const KZTagNormal *tag,
                                     QVector<bool> &takes)
{
    // One smoothing group at one vertex. It is addressed by its index in the vertex's list, since
    // appending a group can move the others in memory.
    struct Group
    {
        // The unnormalised sum while faces are still joining; a group of several faces is
        // normalised once at the end, a group of one keeps its face normal as it is.
        zvm::Vector3 sum;
        int count = 0;
        // The faces tested for sharp pairs, not the group's members: the first group also lists
        // faces that went elsewhere, and later groups list just the face that opened them.
        QVector<int> faces;
    };
    // Examples: 60 degrees gives 0.5, 0 gives 1 and 180 gives -1. The order of the multiplications
    // fixes the rounding of the limit, on which the grouping of a borderline face can turn.
    const float limit = std::cos(mesh.smoothAngle() * (1.0f / 180.0f) * 3.14159265358979323846f);
    // Split pairs count only while the tag holds records, which tagWithoutRecordsSmoothsPlainly
    // pins down.
    const bool sharp = tag && tag->faceRecordCount() > 0;
    QVector<QVector<Group>> groups(mesh.vertexCount());
    // Vertex and group index for each corner, at 4 * face + corner, so corner 2 of face 3 is entry
    // 14. The pair (-1, -1) marks a corner that takes no normal.
    QVector<QPair<int, int>> links(4 * mesh.faceCount(), qMakePair(-1, -1));
    takes.fill(false, mesh.faceCount());
    for (int f = 0; f < mesh.faceCount(); ++f) {
        const KZFace *face = mesh.faceAt(f);
        if (!face || face->cornerCount < 3 || face->cornerCount > 4)
            continue;
        // The whole face is judged before any group is touched, so a face with one bad corner adds
        // nothing at its good corners either.
        bool valid = true;
        for (int c = 0; c < face->cornerCount; ++c) {
            const qint32 v = face->vertexIndices[c];
            // The range tests come first so that vertexAt is not reached with an index outside the
            // slots.
            valid = valid && v >= 0 && v < mesh.vertexCount() && mesh.vertexAt(v);
        }
        if (!valid)
            continue;
        takes[f] = true;
        const zvm::Vector3 n = faceNormalOf(mesh, f);
        const float nn = n.lengthSquared();
        for (int c = 0; c < face->cornerCount; ++c) {
            QVector<Group> &at = groups[face->vertexIndices[c]];
            // Done before a group is chosen, so the first group knows a face even if that face
            // then opens a group of its own. Say A opens group 0 and B, too steep, opens group 1:
            // a face C that is sharp against B is then kept out of group 0 as well. The contains
            // test lists a face once when it repeats the vertex.
            if (!at.isEmpty() && !at[0].faces.contains(f))
                at[0].faces.append(f);
            int taken = -1;
            // Stops at the first group that fits, not the closest one, so the slot order of the
            // faces affects the result.
            for (int a = 0; a < at.size() && taken < 0; ++a) {
                const float ss = at[a].sum.lengthSquared();
                // A zero normal or a sum that cancelled out counts as a cosine of 0, which also
                // avoids dividing by zero. At 60 degrees 0 > 0.5 fails and the face stays alone;
                // at 120 degrees 0 > -0.5 holds and it joins.
                float cosine = 0.0f;
                if (nn != 0.0f && ss != 0.0f)
                    cosine = at[a].sum.dot(n) / std::sqrt(ss * nn);
                bool apart = false;
                for (int g : at[a].faces)
                    apart = apart || (sharp && tag->isSplitPair(f, g));
                // The test of the limit itself is needed at 0 degrees: rounding can push the
                // cosine of two equal normals slightly above 1, and they would join.
                if (cosine > limit && limit < 1.0f && !apart)
                    taken = a;
            }
            if (taken < 0) {
                taken = at.size();
                at.append(Group{n, 1, {f}});
            } else {
                // The face is not added to the group's list here; for a later group the sharp test
                // keeps looking at its opening face alone.
                at[taken].sum += n;
                ++at[taken].count;
            }
            links[4 * f + c] = qMakePair(int(face->vertexIndices[c]), taken);
        }
    }
    // Normalising a single face normal again could change its last bits, and the results are
    // compared bit for bit.
    for (QVector<Group> &at : groups) {
        for (Group &g : at) {
            if (g.count > 1)
                g.sum.normalize();
        }
    }
    // Corners without a link keep the default vector, so callers look at takes before reading an
    // entry.
    QVector<zvm::Vector3> out(4 * mesh.faceCount());
    for (int i = 0; i < links.size(); ++i) {
        if (links[i].first >= 0)
            out[i] = groups[links[i].first][links[i].second].sum;
    }
    return out;
}

// A seeded random mesh: a grid, flat or jittered, with, by option, extra triangles and quads across it
// (some repeating a vertex, some collapsed to a line), lines, points, a fan wider than the
// four-vertex path takes, emptied face slots, face lists out of face order, a vertex without
// faces, hidden faces, and a normal tag with sharp pairs and fixed or rotated corners.
std::unique_ptr<KZMeshNode> randomMesh(QRandomGenerator &random, int n, bool flat, bool extras,
                                       bool tagged)
{
    auto mesh = grid(n);
    for (int v = 0; v < mesh->vertexCount() && !flat; ++v) {
        zvm::Vector3 p = mesh->vertexPosition(v);
        // The second factor is 0, 1 or 2, so about a third of the vertices stay at height 0 and
        // the rest lie below 2.
        p.z = float(random.bounded(1.0)) * float(random.bounded(3));
        mesh->setVertexPosition(v, p);
    }
    if (extras) {
        // Counted before the centre vertex is appended, so the random corners are grid vertices
        // only.
        const int count = mesh->vertexCount();
        auto any = [&] { return qint32(random.bounded(count)); };
        for (int i = 0; i < n; ++i) {
            // A braced list is evaluated from left to right, so a given seed draws the corners in
            // a fixed order. The same vertex can be drawn twice, which leaves the triangle without
            // area.
            addFace(*mesh, {any(), any(), any()});
            addFace(*mesh, {any(), any(), any(), any()});
        }
        addFace(*mesh, {0, 1, 1, 2});
        addFace(*mesh, {3, 4});
        addFace(*mesh, {5});
        const int centre = mesh->appendVertex({0.5f, 0.5f, 2.0f});
        for (int i = 0; i < 20; ++i)
            addFace(*mesh, {centre, any(), any()});
        mesh->appendVertex({9, 9, 9});
        // The plain smoothing does not look at this flag, so the comparison demands that hidden
        // faces smooth like visible ones. The flags are set before the removal below empties
        // slots: 14 is the first slot that both loops hit.
        for (int f = 0; f < mesh->faceCount(); f += 7)
            mesh->setFaceFlags(f, KZFace::Hidden);
        for (int f = 3; f < mesh->faceCount(); f += 11)
            mesh->removeFace(f);
        // Face lists out of face order, as undoing a deletion leaves them.
        for (int v = 0; v < mesh->vertexCount(); v += 5) {
            KZVertex *vertex = mesh->vertexAt(v);
            if (vertex)
                std::reverse(vertex->faces.begin(), vertex->faces.end());
        }
    }
    // Comes after the faces are complete, so that each slot has a record.
    if (tagged) {
        auto *tag = new KZTagNormal;
        mesh->appendTag(tag);
        tag->faceRecords().resize(mesh->faceCount());
        for (int i = 0; i < mesh->faceCount(); ++i) {
            // Two random faces of a large mesh seldom meet at a vertex, so every third round also
            // pairs neighbouring slots, which in the grid part mostly share an edge. For the last
            // face f + 1 names no slot.
            const int f = random.bounded(mesh->faceCount());
            tag->splitFacePairs().insert(KZTagNormal::facePairKey(f, random.bounded(mesh->faceCount())));
            if (i % 3 == 0)
                tag->splitFacePairs().insert(KZTagNormal::facePairKey(f, f + 1));
        }
        // Steps of 5 move the fixed corner through all four positions, with the rotated one two
        // further on: face 5 has corner 1 fixed and corner 3 rotated.
        for (int f = 0; f < mesh->faceCount(); f += 5) {
            KZFaceNormalData *record = tag->faceNormal(f);
            record->cornerMode[f % 4] = KZFaceNormalData::Fixed;
            record->cornerValue[f % 4] = zvm::Quaternion(0, 0.6f, 0, 0.8f);
            record->cornerMode[(f + 2) % 4] = KZFaceNormalData::Rotated;
            record->cornerValue[(f + 2) % 4] = zvm::Quaternion(30 * kzmesh::kDeg, 1, 1, 0);
        }
    }
    return mesh;
}

// Compares every corner with the plain smoothing: the face's normal where the tag leaves the
// corner automatic, the tag's record of the automatic normal where it has one.
QString differenceFromPlain(const KZMeshNode &mesh)
{
    // Returns an empty string when the corners agree, else a description of the first one that
    // differs. The cast passes a missing tag on as null.
    auto *tag = qobject_cast<KZTagNormal *>(mesh.findTag(N_TAGNORMAL));
    QVector<bool> takes;
    const QVector<zvm::Vector3> want = plainSmoothing(mesh, tag, takes);
    // Faces past the end of the records are compared through the normals stored in the face.
    const int records = tag ? tag->faceRecordCount() : 0;
    for (int f = 0; f < mesh.faceCount(); ++f) {
        const KZFace *face = mesh.faceAt(f);
        // Emptied slots end here too, before the null face pointer is used.
        if (!takes[f])
            continue;
        for (int c = 0; c < face->cornerCount; ++c) {
            const KZFaceNormalData *record = f < records ? &tag->faceRecords().at(f) : nullptr;
            const zvm::Vector3 got = record ? record->automaticNormal(c, *face) : face->normals[c];
            // On fixed and rotated corners the face holds the altered normal, so only the recorded
            // automatic one is compared; cornerModes checks the altered values.
            if (record && record->cornerMode[c] == KZFaceNormalData::Automatic
                && !sameBits(face->normals[c], got))
                return QString("face %1 corner %2: normal differs from its record").arg(f).arg(c);
            if (!sameBits(got, want[4 * f + c]))
                return QString("face %1 corner %2: %3 vs %4").arg(f).arg(c)
                    .arg(zvm::describe(got).constData()).arg(zvm::describe(want[4 * f + c]).constData());
        }
    }
    return QString();
}

// A modifier with a result mesh of its own; chain links are set through setInput.
class ChainModifier : public KZModifierNode
{
public:
    // The node type is a parameter because whereNormalsAreComputed needs a subdivision in the same
    // place of the chain as an ordinary modifier. The result mesh is a grid of one quad that names
    // this modifier as its owner.
    explicit ChainModifier(quint32 code = N_MODSYM)
    {
        setNodeType(code);
        m_result = grid(1);
        m_result->setOwner(this);
    }
    // The pointer is valid only as long as the modifier, which keeps the mesh.
    KZMeshNode *outputMesh() const override { return m_result.get(); }

private:
    std::unique_ptr<KZMeshNode> m_result;
};

} // namespace

// Qt Test runs the private slots one by one; where a slot with the suffix _data exists, it fills a
// table first and the test then runs once for each row.
class tst_KZMeshNormals : public QObject
{
    Q_OBJECT
private slots:
    void smoothingByAngle_data();
    void smoothingByAngle();
    void cubeCorners_data();
    void cubeCorners();
    void raisedOneRingSmoothsToItsAxis();
    void degenerateFaceStaysAlone();
    void lonelyQuadTakesQuadNormal();
    void linesAndPointsKeepTheirNormals();
    void frozenNormalsStay();
    void geometryUpdateMatchesFullComputation();
    void whereNormalsAreComputed_data();
    void whereNormalsAreComputed();
    void sharpPairsStayApart();
    void tagWithoutRecordsSmoothsPlainly();
    void cornerModes_data();
    void cornerModes();
    void recordsShorterThanFaces();
    void dragsMatchFullComputation_data();
    void dragsMatchFullComputation();
    void dragRecomputesOnlyAroundMovedVertices();
    void otherChangesRecomputeEverything_data();
    void otherChangesRecomputeEverything();
    void passesMatchPlainSmoothing_data();
    void passesMatchPlainSmoothing();
    void facesOffTheVertexSlotsTakeNoNormals_data();
    void facesOffTheVertexSlotsTakeNoNormals();
    void facesWithFarCornersMatchPlainSmoothing_data();
    void facesWithFarCornersMatchPlainSmoothing();
    void manyFacesAtOneVertexMatchPlainSmoothing_data();
    void manyFacesAtOneVertexMatchPlainSmoothing();
};

void tst_KZMeshNormals::smoothingByAngle_data()
{
    QTest::addColumn<float>("hingeDegrees");
    QTest::addColumn<float>("smoothAngle");
    QTest::addColumn<bool>("smooth");

    // The cosine of 61 degrees is 0.485 and falls short of the limit 0.5; that of 59 degrees is
    // 0.515 and passes. At a smooth angle of 180 the limit is -1, which the -0.5 of a 120 degree
    // hinge exceeds.
    QTest::newRow("61 degrees at 60: hard") << 61.0f << 60.0f << false;
    QTest::newRow("59 degrees at 60: smooth") << 59.0f << 60.0f << true;
    QTest::newRow("flat at 60: smooth") << 0.0f << 60.0f << true;
    QTest::newRow("flat at 0: hard (strictly greater)") << 0.0f << 0.0f << false;
    QTest::newRow("120 degrees at 180: smooth") << 120.0f << 180.0f << true;
}

void tst_KZMeshNormals::smoothingByAngle()
{
    QFETCH(float, hingeDegrees);
    QFETCH(float, smoothAngle);
    QFETCH(bool, smooth);

    auto mesh = hinge(hingeDegrees);
    mesh->setSmoothAngle(smoothAngle);
    updated(mesh.get());
    const zvm::Vector3 n0 = faceNormalOf(*mesh, 0);
    const zvm::Vector3 n1 = faceNormalOf(*mesh, 1);
    // Pins the winding: the expected values would still agree with each other if both normals were
    // flipped.
    QVERIFY_WITHIN(n0, zvm::Vector3(0, 0, 1), 1e-5f);
    // The direction of a group holding both faces; at a hinge of 59 degrees it leans 29.5 degrees
    // from each.
    const zvm::Vector3 shared = (n0 + n1).normalized();

    const KZFace *f0 = mesh->faceAt(0);
    const KZFace *f1 = mesh->faceAt(1);
    // Corners on the hinge: face 0 corners 0 and 2, face 1 corners 0 and 1.
    QVERIFY_WITHIN(f0->normals[0], smooth ? shared : n0, 1e-5f);
    QVERIFY_WITHIN(f0->normals[2], smooth ? shared : n0, 1e-5f);
    QVERIFY_WITHIN(f1->normals[0], smooth ? shared : n1, 1e-5f);
    QVERIFY_WITHIN(f1->normals[1], smooth ? shared : n1, 1e-5f);
    // Corners off the hinge keep their face normal.
    QVERIFY_WITHIN(f0->normals[1], n0, 1e-5f);
    QVERIFY_WITHIN(f1->normals[2], n1, 1e-5f);
}

void tst_KZMeshNormals::cubeCorners_data()
{
    QTest::addColumn<float>("smoothAngle");
    QTest::addColumn<bool>("oneGroup");
    // Neighbouring cube faces have a cosine of 0, which is not above 0.5. At 100 degrees the limit
    // is about -0.17: the second face joins the first, and the third, at right angles to their
    // sum, joins as well.
    QTest::newRow("60: three normals per corner") << 60.0f << false;
    QTest::newRow("100: the running sum takes all three") << 100.0f << true;
}

void tst_KZMeshNormals::cubeCorners()
{
    QFETCH(float, smoothAngle);
    QFETCH(bool, oneGroup);

    auto mesh = cube();
    mesh->setSmoothAngle(smoothAngle);
    updated(mesh.get());
    for (int f = 0; f < 6; ++f) {
        const KZFace *face = mesh->faceAt(f);
        const zvm::Vector3 n = faceNormalOf(*mesh, f);
        // The midpoint of two opposite corners is the middle of the face. The cube lies around the
        // origin, so the sum of three face normals points along the corner's own position.
        const zvm::Vector3 centre = (mesh->vertexPosition(face->vertexIndices[0])
                                     + mesh->vertexPosition(face->vertexIndices[2])) * 0.5f;
        QVERIFY2(n.dot(centre) > 0.99f, "the fixture's faces point outwards");
        for (int c = 0; c < 4; ++c) {
            const zvm::Vector3 corner = mesh->vertexPosition(face->vertexIndices[c]);
            QVERIFY_WITHIN(face->normals[c], oneGroup ? corner.normalized() : n, 1e-5f);
        }
    }
}

void tst_KZMeshNormals::raisedOneRingSmoothsToItsAxis()
{
    // Six triangles around a raised centre: each joins the running sum at the centre, whose
    // normal is the axis of the fan by symmetry.
    auto mesh = oneRing(6);
    // On a flat fan the face normals would already be the axis, and the check would pass without
    // any smoothing.
    mesh->setVertexPosition(0, {0, 0, 0.3f});
    updated(mesh.get());
    for (int f = 0; f < 6; ++f) {
        QVERIFY_WITHIN(mesh->faceAt(f)->normals[0], zvm::Vector3(0, 0, 1), 1e-5f);
        QVERIFY(faceNormalOf(*mesh, f).z < 0.99f);  // the faces themselves are tilted
    }
    // A ring vertex smooths its two triangles.
    QVERIFY_WITHIN(mesh->faceAt(0)->normals[2], mesh->faceAt(5)->normals[1], 1e-5f);
}

void tst_KZMeshNormals::degenerateFaceStaysAlone()
{
    auto mesh = triangle();
    const int v = mesh->appendVertex({0, 2, 0});
    addFace(*mesh, {0, 1, v});  // collinear: zero normal
    updated(mesh.get());
    // The zero normal counts as a cosine of 0 and joins nothing at the default angle, so the
    // triangle keeps +Z at the two shared vertices and the collinear face keeps zero.
    for (int c = 0; c < 3; ++c) {
        QVERIFY_WITHIN(mesh->faceAt(0)->normals[c], zvm::Vector3(0, 0, 1), 1e-5f);
        QCOMPARE(mesh->faceAt(1)->normals[c], zvm::Vector3());
    }
}

void tst_KZMeshNormals::lonelyQuadTakesQuadNormal()
{
    auto mesh = quad();
    // On a flat quad a normal taken from any three corners would pass too.
    mesh->setVertexPosition(2, {1, 1, 0.3f});  // not planar
    updated(mesh.get());
    // Compared exactly and not within a tolerance: a group of one face takes over the face normal
    // unchanged.
    const zvm::Vector3 n = faceNormalOf(*mesh, 0);
    for (int c = 0; c < 4; ++c)
        QCOMPARE(mesh->faceAt(0)->normals[c], n);
}

void tst_KZMeshNormals::linesAndPointsKeepTheirNormals()
{
    auto mesh = triangle();
    addFace(*mesh, {0, 2});
    addFace(*mesh, {1});
    fillSentinels(*mesh);
    updated(mesh.get());
    QVERIFY_WITHIN(mesh->faceAt(0)->normals[0], zvm::Vector3(0, 0, 1), 1e-5f);
    QCOMPARE(mesh->faceAt(1)->normals[0], kSentinel);
    QCOMPARE(mesh->faceAt(2)->normals[0], kSentinel);
}

void tst_KZMeshNormals::frozenNormalsStay()
{
    auto mesh = grid(2);
    updated(mesh.get());
    mesh->setNormalsFrozen(true);
    // Vertex 4 is the middle of the 3 by 3 vertices and a corner of all four faces, so a
    // recomputation would show.
    mesh->setVertexPosition(4, {1, 1, 1});
    mesh->setDirty(0x801);
    mesh->update(mesh->dirty());
    for (const KZFace *face : mesh->faces())
        QCOMPARE(face->normals[0], zvm::Vector3(0, 0, 1));
}

void tst_KZMeshNormals::geometryUpdateMatchesFullComputation()
{
    // The arrays kept from the last computation give the same result as a fresh start.
    auto moved = grid(4);
    updated(moved.get());
    auto fresh = grid(4);
    for (int i = 0; i < moved->vertexCount(); i += 2) {
        // The height follows i % 5: vertex 2 rises by 0.8, 4 by 1.6 and 6 by 0.4, while 0, 10 and
        // 20 stay. The point is worked out once and given to both meshes, so their positions agree
        // to the bit.
        const zvm::Vector3 p = moved->vertexPosition(i) + zvm::Vector3(0, 0, 0.4f * float(i % 5));
        moved->setVertexPosition(i, p);
        fresh->setVertexPosition(i, p);
    }
    moved->update(0x1);
    updated(fresh.get());
    for (int f = 0; f < moved->faceCount(); ++f) {
        for (int c = 0; c < 4; ++c)
            QCOMPARE(moved->faceAt(f)->normals[c], fresh->faceAt(f)->normals[c]);
    }
}

void tst_KZMeshNormals::whereNormalsAreComputed_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("computed");

    // The words of a setup pick the mesh and its tags in the test below: the beginning names the
    // mesh, "sdv" changes the second modifier's type, "orphan" leaves out the first one's source,
    // and "tag" adds normal tags.
    QTest::newRow("scene mesh") << "scene" << true;
    QTest::newRow("feeds modifiers") << "feeds" << false;
    QTest::newRow("feeds modifiers, with a normal tag") << "feeds tag" << true;
    QTest::newRow("result of the last modifier") << "last" << true;
    QTest::newRow("result of a middle modifier") << "middle" << false;
    QTest::newRow("result of a modifier before a subdivision") << "middle sdv" << true;
    QTest::newRow("result of a modifier without source") << "orphan" << false;
    QTest::newRow("tagged result before a last result with a normal tag")
        << "middle tag, last tag" << true;
    QTest::newRow("tagged result before a last result without one") << "middle tag" << false;
}

void tst_KZMeshNormals::whereNormalsAreComputed()
{
    QFETCH(QString, setup);
    QFETCH(bool, computed);

    auto source = grid(1);
    ChainModifier first;
    ChainModifier second(setup.contains("sdv") ? N_MODSDV : N_MODSYM);
    source->appendModifierStackEntry({true, &first});
    source->appendModifierStackEntry({true, &second});
    // Without this link the first modifier has no source to start from, although it stays in the
    // stack and in front of the second.
    if (!setup.contains("orphan"))
        first.setInput(source.get(), nullptr);
    first.setNextModifier(&second);
    second.setInput(source.get(), &first);

    KZMeshNode *mesh = source.get();
    if (setup.startsWith("last"))
        mesh = second.outputMesh();
    else if (setup.startsWith("middle") || setup.startsWith("orphan"))
        mesh = first.outputMesh();
    // Stands outside the modifier chain, as neither a source nor a result.
    KZMeshNode scene;
    if (setup == "scene") {
        scene.appendVertex({0, 0, 0});
        scene.appendVertex({0, 1, 0});
        scene.appendVertex({1, 0, 0});
        addFace(scene, {0, 1, 2});
        mesh = &scene;
    }
    if (setup.startsWith("middle tag") || setup == "feeds tag")
        addNormalTag(*mesh);
    if (setup.endsWith("last tag"))
        addNormalTag(*second.outputMesh());

    // Filled last, once the mesh is chosen and tagged, and followed directly by updateNormals, so
    // a changed corner can only come from that call.
    fillSentinels(*mesh);
    mesh->updateNormals(0x7fff);
    QCOMPARE(mesh->faceAt(0)->normals[0] != kSentinel, computed);
}

void tst_KZMeshNormals::sharpPairsStayApart()
{
    auto mesh = hinge(10);
    KZTagNormal *tag = addNormalTag(*mesh);
    // The pair is given with the higher face first, so the key must not depend on the order. Ten
    // degrees lies well within the default angle, so the pair alone keeps the faces apart.
    tag->splitFacePairs().insert(KZTagNormal::facePairKey(1, 0));
    updated(mesh.get());
    QVERIFY_WITHIN(mesh->faceAt(0)->normals[0], faceNormalOf(*mesh, 0), 1e-5f);
    QVERIFY_WITHIN(mesh->faceAt(1)->normals[0], faceNormalOf(*mesh, 1), 1e-5f);
    // The automatic normal is recorded for every corner.
    QCOMPARE(tag->faceNormal(1)->automaticNormal(0, *mesh->faceAt(1)), mesh->faceAt(1)->normals[0]);

    // With the pair gone the faces must join again, which fails if the groups of the previous
    // update are simply kept.
    tag->splitFacePairs().clear();
    mesh->update(0x1);
    QVERIFY_WITHIN(mesh->faceAt(0)->normals[0], mesh->faceAt(1)->normals[0], 1e-5f);
}

void tst_KZMeshNormals::tagWithoutRecordsSmoothsPlainly()
{
    // A full update gives the tag its records; without them (until the next one) the split pairs
    // are not read.
    auto mesh = hinge(10);
    KZTagNormal *tag = addNormalTag(*mesh, false);
    tag->splitFacePairs().insert(KZTagNormal::facePairKey(0, 1));
    updated(mesh.get());
    QCOMPARE(tag->faceRecordCount(), 2);
    QVERIFY(!kztest::within(mesh->faceAt(0)->normals[0], mesh->faceAt(1)->normals[0], 1e-5f));
    // The pair itself stays in the tag. That the faces now join shows that it is the missing
    // records that switch it off.
    tag->faceRecords().clear();
    mesh->update(0x1);
    QVERIFY_WITHIN(mesh->faceAt(0)->normals[0], mesh->faceAt(1)->normals[0], 1e-5f);
}

void tst_KZMeshNormals::cornerModes_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<zvm::Quaternion>("value");
    QTest::addColumn<zvm::Quaternion>("meshRotation");
    QTest::addColumn<zvm::Vector3>("expected");

    const zvm::Quaternion identity;
    const float h = std::sqrt(0.5f);
    QTest::newRow("automatic") << 0 << zvm::Quaternion(1, 0, 1, 0) << identity << zvm::Vector3(0, 0, 1);
    // The 9 in the first component must have no effect on a fixed normal.
    QTest::newRow("fixed") << 1 << zvm::Quaternion(9, 0.6f, 0, 0.8f) << identity
                           << zvm::Vector3(0.6f, 0, 0.8f);
    // The axis is two units long, so it has to be normalised before use. A quarter turn about X
    // takes +Z to -Y.
    QTest::newRow("rotated a quarter about X") << 2 << zvm::Quaternion(90 * kzmesh::kDeg, 2, 0, 0) << identity
                                               << zvm::Vector3(0, -1, 0);
    // The mesh rotation is a quarter turn about Z and takes the axis X to Y; a quarter turn about
    // Y then takes +Z to +X.
    QTest::newRow("axis turned with the mesh") << 2 << zvm::Quaternion(90 * kzmesh::kDeg, 1, 0, 0)
                                               << zvm::Quaternion(h, 0, 0, h) << zvm::Vector3(1, 0, 0);
    QTest::newRow("zero axis keeps the automatic normal")
        << 2 << zvm::Quaternion(90 * kzmesh::kDeg, 0, 0, 0) << identity << zvm::Vector3(0, 0, 1);
    QTest::newRow("unknown mode") << 7 << zvm::Quaternion(1, 1, 0, 0) << identity << zvm::Vector3(0, 0, 1);
}

void tst_KZMeshNormals::cornerModes()
{
    QFETCH(int, mode);
    QFETCH(zvm::Quaternion, value);
    QFETCH(zvm::Quaternion, meshRotation);
    QFETCH(zvm::Vector3, expected);

    auto mesh = quad();
    mesh->rotation = meshRotation;
    KZTagNormal *tag = addNormalTag(*mesh);
    KZFaceNormalData *record = tag->faceNormal(0);
    record->cornerMode[2] = quint8(mode);
    record->cornerValue[2] = value;
    updated(mesh.get());
    // Corner 2 alone carries the mode. Corner 1 has to stay automatic, and the record of corner 2
    // must keep the normal it had before the mode was applied.
    QVERIFY_WITHIN(mesh->faceAt(0)->normals[2], expected, 1e-5f);
    QVERIFY_WITHIN(mesh->faceAt(0)->normals[1], zvm::Vector3(0, 0, 1), 1e-5f);
    QVERIFY_WITHIN(record->automaticNormal(2, *mesh->faceAt(0)), zvm::Vector3(0, 0, 1), 1e-5f);
}

void tst_KZMeshNormals::recordsShorterThanFaces()
{
    // Faces added since the tag's last rebuild have no record: they get the group normals.
    auto mesh = grid(2);
    KZTagNormal *tag = addNormalTag(*mesh);
    tag->faceRecords().resize(1);
    // The one remaining record puts (1, 0, 0) on a single corner, so +Z on the other faces shows
    // that they took nothing from it.
    tag->faceNormal(0)->cornerMode[0] = KZFaceNormalData::Fixed;
    tag->faceNormal(0)->cornerValue[0] = zvm::Quaternion(0, 1, 0, 0);
    fillSentinels(*mesh);
    updated(mesh.get());
    QVERIFY_WITHIN(mesh->faceAt(0)->normals[0], zvm::Vector3(1, 0, 0), 1e-5f);
    for (int f = 1; f < 4; ++f)
        QVERIFY_WITHIN(mesh->faceAt(f)->normals[0], zvm::Vector3(0, 0, 1), 1e-5f);
}

void tst_KZMeshNormals::dragsMatchFullComputation_data()
{
    QTest::addColumn<QString>("fixture");
    for (const char *name : {"grid", "hard-edged grid", "cube", "fan", "mixed", "tagged grid",
                             "large tagged grid"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void tst_KZMeshNormals::dragsMatchFullComputation()
{
    // Rounds of drags on one mesh, each compared bit for bit with a fresh mesh in the same
    // positions computed from scratch (corner normals and the tag's automatic normals).
    QFETCH(QString, fixture);
    auto dragged = moveFixture(fixture);
    updated(dragged.get());
    QRandomGenerator random(1234);
    // The moves add up over the rounds, so a wrong value kept by the builder after one drag has a
    // chance to surface in a later one.
    for (int round = 0; round < 5; ++round) {
        dragSome(*dragged, random);
        // These two flags together, without others, mark a change as a pure vertex move.
        dragged->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
        dragged->update(dragged->dirty());

        auto fresh = moveFixture(fixture);
        for (int v = 0; v < fresh->vertexCount(); ++v)
            fresh->setVertexPosition(v, dragged->vertexPosition(v));
        updated(fresh.get());
        auto *draggedTag = qobject_cast<KZTagNormal *>(dragged->findTag(N_TAGNORMAL));
        auto *freshTag = qobject_cast<KZTagNormal *>(fresh->findTag(N_TAGNORMAL));
        for (int f = 0; f < fresh->faceCount(); ++f) {
            // Both meshes come from the same fixture and have their holes in the same slots, so
            // this test covers the dragged one too.
            if (!fresh->faceAt(f))
                continue;
            // Unused corners of triangles, lines and points are compared as well; an update that
            // wrote them on one mesh only would fail here.
            for (int c = 0; c < 4; ++c) {
                const zvm::Vector3 &got = dragged->faceAt(f)->normals[c];
                const zvm::Vector3 &want = fresh->faceAt(f)->normals[c];
                if (!sameBits(got, want)) {
                    QFAIL(qPrintable(QString("round %1 face %2 corner %3: %4 vs %5")
                                         .arg(round).arg(f).arg(c)
                                         .arg(zvm::describe(got).constData())
                                         .arg(zvm::describe(want).constData())));
                }
                if (freshTag && !sameBits(draggedTag->faceNormal(f)->automaticNormal(c, *dragged->faceAt(f)),
                                          freshTag->faceNormal(f)->automaticNormal(c, *fresh->faceAt(f))))
                    QFAIL(qPrintable(QString("round %1 face %2 corner %3: automatic normal differs")
                                         .arg(round).arg(f).arg(c)));
            }
        }
    }
}

void tst_KZMeshNormals::dragRecomputesOnlyAroundMovedVertices()
{
    // Faces out of reach of the moved vertex are not rewritten; those around it are. The first
    // drag step after a full update is already such a step.
    auto mesh = grid(6);
    updated(mesh.get());
    fillSentinels(*mesh);
    // The grid has seven vertices to a row, so face 0 has the corners 0, 1, 7 and 8, and vertex 0
    // belongs to no other face. Face 35 is the one in the opposite corner.
    mesh->setVertexPosition(0, zvm::Vector3(0, 0, 1));
    mesh->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
    updated(mesh.get());
    QCOMPARE(mesh->faceAt(35)->normals[0], kSentinel);
    QVERIFY(mesh->faceAt(0)->normals[0] != kSentinel);
    // Face 7 shares vertex 8 with face 0 but not the moved vertex: its corner at 8 is regrouped.
    QVERIFY(mesh->faceAt(7)->normals[0] != kSentinel);
}

void tst_KZMeshNormals::otherChangesRecomputeEverything_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("full update") << "all";
    QTest::newRow("smooth angle") << "angle";
    QTest::newRow("frozen meanwhile") << "frozen";
    QTest::newRow("face record replaced") << "face";
    QTest::newRow("sharp pair added") << "pair";
    QTest::newRow("corner mode changed") << "mode";
    QTest::newRow("mesh turned") << "rotation";
}

void tst_KZMeshNormals::otherChangesRecomputeEverything()
{
    // After a drag, a change that is not a vertex move brings a full computation, even when the
    // caller marks only geometry dirty.
    QFETCH(QString, change);
    auto mesh = grid(4);
    KZTagNormal *tag = addNormalTag(*mesh);
    // Gives the "mode" and "rotation" rows something to change: with an automatic corner, neither
    // the mode reset nor the turned mesh would alter a normal.
    tag->faceNormal(15)->cornerMode[2] = KZFaceNormalData::Rotated;
    tag->faceNormal(15)->cornerValue[2] = zvm::Quaternion(20 * kzmesh::kDeg, 1, 0, 0);
    updated(mesh.get());
    // The drag comes first so that the builder holds the state of a move pass, which the change
    // below must invalidate.
    mesh->setVertexPosition(0, zvm::Vector3(0, 0, 1));
    mesh->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
    updated(mesh.get());
    fillSentinels(*mesh);

    quint32 bits = KZMeshNode::DirtyGeometry;
    if (change == "all") {
        bits = KZMeshNode::DirtyAll;
    } else if (change == "angle") {
        mesh->setSmoothAngle(30.0f);
    } else if (change == "frozen") {
        // The update in between computes nothing, so once unfrozen the mesh cannot continue from
        // what was kept before.
        mesh->setNormalsFrozen(true);
        mesh->update(KZMeshNode::DirtyGeometry);
        mesh->setNormalsFrozen(false);
    } else if (change == "face") {
        // The copy has the same corners as the old face and differs just in being another object,
        // so the replacement has to be noticed by itself.
        KZFace *copy = new KZFace(*mesh->faceAt(3));
        mesh->setFaceAt(3, copy);
    } else if (change == "pair") {
        tag->splitFacePairs().insert(KZTagNormal::facePairKey(14, 15));
    } else if (change == "mode") {
        tag->faceNormal(15)->cornerMode[2] = KZFaceNormalData::Automatic;
    } else if (change == "rotation") {
        mesh->rotation = zvm::Quaternion(std::sqrt(0.5f), 0, 0, std::sqrt(0.5f));
    }
    mesh->update(bits);
    // Face 15 is the corner farthest from the dragged vertex 0, so only a full computation reaches
    // it. Corner 2 is the rotated one, corner 0 an automatic one.
    QVERIFY(mesh->faceAt(15)->normals[2] != kSentinel);
    QVERIFY(mesh->faceAt(15)->normals[0] != kSentinel);
}

void tst_KZMeshNormals::passesMatchPlainSmoothing_data()
{
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<bool>("extras");
    QTest::addColumn<bool>("tagged");
    QTest::addColumn<float>("smoothAngle");
    QTest::addColumn<bool>("wide");  // the widest instructions the processor has

    // A smooth angle of -1 leaves the mesh at its default.
    QTest::newRow("grid, default angle") << 1 << 8 << false << false << false << -1.0f << true;
    QTest::newRow("grid, 20 degrees") << 2 << 9 << false << false << false << 20.0f << true;
    QTest::newRow("flat grid, 0 degrees: equal normals stay apart") << 10 << 6 << true << false << false
                                                                    << 0.0f << true;
    QTest::newRow("mixed faces, 45 degrees") << 3 << 7 << false << true << false << 45.0f << true;
    QTest::newRow("mixed faces, 0 degrees") << 4 << 6 << false << true << false << 0.0f << true;
    QTest::newRow("mixed faces, 120 degrees") << 5 << 7 << false << true << false << 120.0f << true;
    QTest::newRow("mixed faces, 180 degrees") << 6 << 5 << false << true << false << 180.0f << true;
    QTest::newRow("tagged mixed faces") << 7 << 7 << false << true << true << 70.0f << true;
    QTest::newRow("large grid in parallel slices") << 8 << 100 << false << false << false << 35.0f
                                                   << true;
    QTest::newRow("large tagged mixed faces") << 9 << 95 << false << true << true << -1.0f << true;
    QTest::newRow("large mixed faces") << 14 << 90 << false << true << false << 60.0f << true;
    QTest::newRow("grid, four wide") << 11 << 9 << false << false << false << -1.0f << false;
    QTest::newRow("mixed faces, four wide") << 12 << 7 << false << true << false << 45.0f << false;
    QTest::newRow("large grid, four wide") << 13 << 60 << false << false << false << 35.0f << false;
}

void tst_KZMeshNormals::passesMatchPlainSmoothing()
{
    // The full pass and the move path against the plain smoothing, bit for bit, over rounds of
    // random moves (far, onto a neighbour, tiny), each update alternately a drag and a full pass.
    QFETCH(int, seed);
    QFETCH(int, size);
    QFETCH(bool, flat);
    QFETCH(bool, extras);
    QFETCH(bool, tagged);
    QFETCH(float, smoothAngle);
    QFETCH(bool, wide);
    // The setting is static and outlasts the test. The guard below puts it back even when a failed
    // QVERIFY2 returns early, so the later tests are not run with the narrower instructions.
    KZMeshNormals::setWideAllowed(wide);
    struct Restore
    {
        ~Restore() { KZMeshNormals::setWideAllowed(true); }
    } restore;
    QRandomGenerator random{quint32(seed)};
    auto mesh = randomMesh(random, size, flat, extras, tagged);
    if (smoothAngle >= 0.0f)
        mesh->setSmoothAngle(smoothAngle);
    updated(mesh.get());
    QString difference = differenceFromPlain(*mesh);
    QVERIFY2(difference.isEmpty(), qPrintable("first update: " + difference));

    for (int round = 0; round < 6; ++round) {
        const int count = mesh->vertexCount();
        // Moves a tenth of the vertices plus one per round; a vertex can be drawn more than once.
        for (int i = 0; i < count / 10 + 1; ++i) {
            const int v = random.bounded(count);
            if (!mesh->vertexAt(v))
                continue;
            zvm::Vector3 p = mesh->vertexPosition(v);
            switch (random.bounded(3)) {
            case 0:
                p = mesh->vertexPosition((v + 1) % count);
                break;
            case 1:
                p += zvm::Vector3(0, 0, float(random.bounded(4.0)) - 2.0f);
                break;
            default:
                // Too small to change many groups, but enough to change the low bits of the sums,
                // so normals left over from before the move would be noticed.
                p += zvm::Vector3(1e-4f, 0, 1e-6f);
                break;
            }
            mesh->setVertexPosition(v, p);
        }
        // Rounds 0, 2 and 4 are drags, the others full passes, so each kind starts from the state
        // the other left.
        const bool drag = round % 2 == 0;
        mesh->setDirty(drag ? KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData
                            : KZMeshNode::DirtyGeometry | KZMeshNode::DirtyNormals);
        updated(mesh.get());
        difference = differenceFromPlain(*mesh);
        QVERIFY2(difference.isEmpty(),
                 qPrintable(QString("round %1 (%2): ").arg(round).arg(drag ? "drag" : "full pass")
                            + difference));
    }
}

void tst_KZMeshNormals::manyFacesAtOneVertexMatchPlainSmoothing_data()
{
    QTest::addColumn<float>("smoothAngle");
    QTest::addColumn<bool>("tagged");
    QTest::newRow("0 degrees: every face apart") << 0.0f << false;
    QTest::newRow("2 degrees") << 2.0f << false;
    QTest::newRow("15 degrees") << 15.0f << false;
    QTest::newRow("60 degrees") << 60.0f << false;
    QTest::newRow("100 degrees") << 100.0f << false;
    QTest::newRow("15 degrees with sharp pairs") << 15.0f << true;
    QTest::newRow("0 degrees with sharp pairs") << 0.0f << true;
}

void tst_KZMeshNormals::manyFacesAtOneVertexMatchPlainSmoothing()
{
    // A vertex with 1,500 triangles round it, rising and falling at random and some of no area,
    // opens many groups: they are found by direction, with the same sums, bit for bit.
    QFETCH(float, smoothAngle);
    QFETCH(bool, tagged);
    QRandomGenerator random{42};
    const int k = 1500;
    auto mesh = oneRing(k);
    for (int v = 1; v <= k; ++v) {
        zvm::Vector3 p = mesh->vertexPosition(v);
        // Leaves 30 of the ring's vertices at height 0. The 15 multiples of 97 below go to the
        // centre instead and flatten 30 triangles, a few zero normals among many valid ones.
        p.z = v % 50 == 0 ? 0.0f : float(random.bounded(2.0)) - 1.0f;
        if (v % 97 == 0)
            p = zvm::Vector3();  // onto the centre: two faces of no area
        mesh->setVertexPosition(v, p);
    }
    mesh->setSmoothAngle(smoothAngle);
    if (tagged) {
        KZTagNormal *tag = addNormalTag(*mesh);
        // A face may be paired with itself. The order in which the two arguments are drawn does
        // not matter, since the key is the same either way round.
        for (int i = 0; i < k; ++i)
            tag->splitFacePairs().insert(KZTagNormal::facePairKey(random.bounded(k), random.bounded(k)));
    }
    updated(mesh.get());
    const QString difference = differenceFromPlain(*mesh);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_KZMeshNormals::facesOffTheVertexSlotsTakeNoNormals_data()
{
    QTest::addColumn<QVector<qint32>>("corners");
    // The 4 by 4 grid has vertices 0 to 24. The empty list stands for the two faces built in the
    // test, one of which names 25, the first index past the end.
    QTest::newRow("quad, a corner past the slots") << QVector<qint32>{5, 99, 10, 6};
    QTest::newRow("triangle, a negative corner") << QVector<qint32>{0, 5, -1};
    QTest::newRow("two such faces") << QVector<qint32>{};
}

void tst_KZMeshNormals::facesOffTheVertexSlotsTakeNoNormals()
{
    // A face of three or four corners naming no vertex at one of them takes no normals, neither
    // in the full pass nor in drags, and the faces around its good corners smooth as if it were
    // not there.
    QFETCH(QVector<qint32>, corners);
    auto mesh = grid(4);
    if (corners.isEmpty()) {
        addFace(*mesh, {1, 6, 7, 25});
        addFace(*mesh, {7, 12, -3});
    } else {
        mesh->appendFace(corners.size(), corners.constData());
    }
    addFace(*mesh, {12, 17, 13});  // a good face after them
    // Its normals show that faces behind a skipped one are still computed.
    fillSentinels(*mesh);
    updated(mesh.get());
    auto offSlots = [&] {
        // The grid has 16 faces, so the skipped ones start at slot 16; the upper bound leaves out
        // the good face at the end.
        for (int f = 16; f + 1 < mesh->faceCount(); ++f) {
            for (int c = 0; c < 4; ++c) {
                if (mesh->faceAt(f)->normals[c] != kSentinel)
                    return QString("face %1 corner %2 was written").arg(f).arg(c);
            }
        }
        return differenceFromPlain(*mesh);
    };
    QString difference = offSlots();
    QVERIFY2(difference.isEmpty(), qPrintable("first update: " + difference));
    // The count taken here must rise by one with each drag, which proves that faces with bad
    // corners do not turn a drag into a full pass.
    const quint64 movePasses = mesh->normalBuilder()->movePasses();
    for (int round = 0; round < 3; ++round) {
        // Round 1 moves vertices 1, 4, 7 and so on. Those whose index is a multiple of 4 get an
        // offset of 0 and stay where they are.
        for (int v = round; v < mesh->vertexCount(); v += 3)
            mesh->setVertexPosition(v, mesh->vertexPosition(v) + zvm::Vector3(0, 0, 0.3f * float(v % 4)));
        mesh->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
        updated(mesh.get());
        difference = offSlots();
        QVERIFY2(difference.isEmpty(), qPrintable(QString("drag %1: ").arg(round) + difference));
    }
    QCOMPARE(mesh->normalBuilder()->movePasses(), movePasses + 3);
}

void tst_KZMeshNormals::facesWithFarCornersMatchPlainSmoothing_data()
{
    // Corner vertices are kept as 16-bit offsets from the first corner's where they fit.
    QTest::addColumn<QVector<qint32>>("corners");
    // The offsets from 40000 are -32767, -32766 and 1; the next row changes the first to -32768.
    QTest::newRow("offsets just within reach")
        << QVector<qint32>{40000, 40000 - 32767, 40000 - 32766, 40001};
    QTest::newRow("an offset just below reach")
        << QVector<qint32>{40000, 40000 - 32768, 40000 - 32766, 40001};
    // Both middle corners are vertex 32769, at an offset of 32768 from vertex 1, so this quad also
    // repeats a vertex.
    QTest::newRow("an offset just above reach") << QVector<qint32>{1, 1 + 32768, 2 + 32767, 2};
    QTest::newRow("triangle, far corners") << QVector<qint32>{50000, 2, 6};
}

void tst_KZMeshNormals::facesWithFarCornersMatchPlainSmoothing()
{
    // Faces whose corners lie far apart in the vertex slots, next to near ones sharing their
    // vertices: the full pass and drags agree with the plain smoothing bit for bit.
    QFETCH(QVector<qint32>, corners);
    auto mesh = grid(3);
    // Makes the slots up to 59999 real, since the faces below name vertices as high as 50000. The
    // positions repeat every 105 vertices, and most of these vertices have no face.
    while (mesh->vertexCount() < 60000) {
        const int v = mesh->vertexCount();
        mesh->appendVertex({float(v % 7), float(v % 5), 1.0f + 0.5f * float(v % 3)});
    }
    mesh->appendFace(corners.size(), corners.constData());
    addFace(*mesh, {corners[0], corners[1], 40002});
    // In the row with the repeated vertex corners 1 and 2 are the same, so this triangle has no
    // area there.
    addFace(*mesh, {5, corners[2], corners[1]});
    updated(mesh.get());
    QString difference = differenceFromPlain(*mesh);
    QVERIFY2(difference.isEmpty(), qPrintable("first update: " + difference));
    const quint64 movePasses = mesh->normalBuilder()->movePasses();
    for (int round = 0; round < 3; ++round) {
        const zvm::Vector3 step(0.2f, 0, 0.7f * float(round + 1));
        // The modulo wraps round for the triangle, whose round 2 moves corners 2 and 0. A vertex
        // listed twice moves two steps, because its position is read again each time.
        for (qint32 v : {corners[round], corners[(round + 1) % corners.size()], qint32(5), qint32(40002)})
            mesh->setVertexPosition(v, mesh->vertexPosition(v) + step);
        mesh->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
        updated(mesh.get());
        difference = differenceFromPlain(*mesh);
        QVERIFY2(difference.isEmpty(), qPrintable(QString("drag %1: ").arg(round) + difference));
    }
    QCOMPARE(mesh->normalBuilder()->movePasses(), movePasses + 3);
}

// The class uses Q_OBJECT inside a source file, so the code moc generates for it has to be
// included below its definition.
KZ_TEST(tst_KZMeshNormals)
#include "tst_kzmeshnormals.moc"
