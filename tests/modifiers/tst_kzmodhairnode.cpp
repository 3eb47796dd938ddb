/*
 * Checks the hair modifier, which grows a tube of quads along every valid guide, a chain of
 * two-cornered line faces in the input mesh. The fixture builds guides, sets parameters, chains
 * the node behind the mesh and reads the result back by ring, face or strand. Most expected
 * numbers follow one layout: the tube starts at the guide's second vertex, a ring sits on each
 * later vertex, and interpolated rings lie between them. Four guide vertices at the default level
 * thus give 3 + 2 * 3 = 9 rings. Later tests check which strands a change re-places, through their
 * changed flags.
 */
#include "kztest.h"
#include "kzmodfixtures.h"
#include "kznear.h"

#include "modifiers/kzmodhairnode.h"

#include <cmath>

using namespace kzscene;
using namespace kzmod;
using zvm::Vector2;
using zvm::Vector3;

namespace {

// One document with an input mesh and a hair node. The usual order is guide(), then set(), then
// link(), and only then the readers, because the node has no input before link(). After that,
// rebuild() or move() brings an edit of the mesh through to the result.
struct Hair
{
    Document doc;
    KZMeshNode *mesh = nullptr;
    KZModHairNode *hair = new KZModHairNode;
    KZMeshNode *result() const { return hair->outputMesh(); }
    Hair() { mesh = doc.addMesh(); }
    // A guide along +z from base: count vertices spaced step apart, its line faces created in
    // order (or from the tip down). Returns the first vertex index.
    int guide(const Vector3 &base, int count, float step = 10.0f, bool reversed = false)
    {
        // Taken before anything is appended, so guides can follow one another in one mesh: after a
        // guide of four, the next one starts at index 4.
        const int first = mesh->vertexCount();
        for (int i = 0; i < count; ++i)
            mesh->appendVertex(base + Vector3(0, 0, step * float(i)));
        // Makes count - 1 line faces, so a count of 0 or 1 makes none.
        for (int i = 0; i + 1 < count; ++i) {
            // With first 0 and count 4, reversed gives the faces (3, 2), (2, 1), (1, 0) instead of
            // (0, 1), (1, 2), (2, 3). The vertices and their positions are the same both ways;
            // only the order and direction of the faces differ.
            const int a = reversed ? first + count - 1 - i : first + i;
            addFace(mesh, {a, reversed ? a - 1 : a + 1});
        }
        return first;
    }
    void link() { chain(doc, mesh, {hair}); }
    // Marks everything dirty, for edits beyond positions such as a new weight tag. A mere move of
    // a vertex goes through move() instead, which marks only the geometry.
    void rebuild()
    {
        mesh->setDirty(KZMeshNode::DirtyAll);
        settle(mesh);
    }
    // Takes the position-only path, which lets the tests see which strands were placed again. v is
    // an index in the input mesh, not in the result.
    void move(int v, const Vector3 &p)
    {
        mesh->setVertexPosition(v, p);
        mesh->setDirty(KZMeshNode::DirtyGeometry);
        refreshPositions(mesh);
    }
    // Edits a copy of the current record, so fields the callback leaves alone keep their values.
    // It does not rebuild; the tests here call it before link(), which then builds with the new
    // values.
    void set(const std::function<void(KZModHairParam &)> &edit)
    {
        KZModHairParam p = hair->param();
        edit(p);
        hair->setParam(p);
    }
    QVector<Vector3> positions() const
    {
        QVector<Vector3> list;
        for (int v = 0; v < result()->vertexCount(); ++v)
            list.append(result()->vertexPosition(v));
        return list;
    }
    // Lists four entries per face, so corner c of face f is at 4 * f + c. That indexing fits
    // results made of quads, without caps.
    QVector<Vector2> uvs() const
    {
        QVector<Vector2> list;
        for (int f = 0; f < result()->faceCount(); ++f)
            for (int c = 0; c < 4; ++c)
                list.append(result()->faceAt(f)->uvs[c]);
        return list;
    }
    // Rings are stored one after another with s vertices each, so point k of a ring is vertex ring
    // * s + k. The default of 4 fits the diamond section; another section needs its own count. Cap
    // centres come after the rings and do not disturb this.
    Vector3 ringCentre(int ring, int s = 4) const
    {
        Vector3 c;
        for (int k = 0; k < s; ++k)
            c += result()->vertexPosition(ring * s + k);
        return c * (1.0f / float(s));
    }
    // Distance of the ring's fourth outline point (1, 0, 0) from its centre, over the radius.
    float ringWidth(int ring) const
    {
        return (result()->vertexPosition(ring * 4 + 3) - ringCentre(ring)).length() / hair->radius();
    }
    // Adds the comparison as 0 or 1. Quads (4) are the tube's wall and triangles (3) its caps.
    int countFaces(int corners) const
    {
        int n = 0;
        for (int f = 0; f < result()->faceCount(); ++f)
            n += result()->faceAt(f)->cornerCount == corners;
        return n;
    }
};

// Unsigned angle between two directions, from 0 to 180 degrees. Neither vector may have length
// zero, since both lengths divide the dot product.
float hairAngleDegrees(const Vector3 &a, const Vector3 &b)
{
    // Rounding can push the quotient of nearly parallel vectors just past 1, where acos returns
    // NaN; the clamp on the next line prevents that.
    const float c = a.dot(b) / (a.length() * b.length());
    return float(std::acos(qBound(-1.0f, c, 1.0f)) * 180.0 / M_PI);
}

} // namespace

// A slot whose name ends in _data supplies the rows for the slot of the same name without that
// ending, which then runs once per row. Every test builds its own nodes, so none depends on what
// another left behind.
class tst_KZModHairNode : public QObject
{
    Q_OBJECT
private slots:
    // A new node's record is the default record, field by field, with the profile's five points.
    void newNodeHasDefaultRecord()
    {
        KZModHairNode node;
        const KZModHairParam p = node.param(), d;
        QCOMPARE(p.radius, 10.0f);
        QCOMPARE(p.aspectRatio, 0.5f);
        QCOMPARE(p.fillCap, d.fillCap);
        QCOMPARE(p.useCtrlLength, d.useCtrlLength);
        QCOMPARE(p.section, 0);
        QCOMPARE(p.level, 2);
        QCOMPARE(p.startRatio, d.startRatio);
        QCOMPARE(p.rotation, d.rotation);
        QCOMPARE(p.uvAssign, d.uvAssign);
        QCOMPARE(p.sideCurve.size(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(p.sideCurve.at(i).x, d.sideCurve.at(i).x);
            QCOMPARE(p.sideCurve.at(i).y, d.sideCurve.at(i).y);
        }
        // Runs the record's own comparison as well: a fresh node must not count as different from
        // a default record.
        QVERIFY(!(p != d));
        QCOMPARE(node.interpolationCount(), 3);
        QCOMPARE(node.nodeType(), quint32(0x4e00009));
        QVERIFY(node.ownBoneWeights()->isDeleted());
    }

    // The count of rings between two guide vertices is 2^level - 1, since each level halves the
    // steps: level 3 gives 8 steps and so 7 rings between them. Level 2, the default, gives the 3
    // that the ring numbers in the other tests rest on.
    void levelSetsInterpolation_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("count");
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("3") << 3 << 7;
        QTest::newRow("4") << 4 << 15;
    }
    void levelSetsInterpolation()
    {
        QFETCH(int, level);
        KZModHairNode node;
        KZModHairParam p;
        p.level = level;
        node.setParam(p);
        QTEST(node.interpolationCount(), "count");
    }

    // A longer profile fills the five slots and no more; a shorter one leaves the rest.
    void profileKeepsFiveSlots()
    {
        KZModHairNode node;
        KZModHairParam p;
        // Seven points for five slots. The last two have y = 7, so a 7 in slot 4 would show that
        // the surplus had overwritten it.
        p.sideCurve = {{0, 1}, {0.2f, 1}, {0.4f, 1}, {0.6f, 1}, {0.8f, 1}, {0.9f, 7}, {1, 7}};
        node.setParam(p);
        QCOMPARE(node.sideCurve()[4].y, 1.0f);
        // One point replaces slot 0 only; slot 1 must still hold the 1 from the longer profile.
        p.sideCurve = {{0, 3}};
        node.setParam(p);
        QCOMPARE(node.sideCurve()[0].y, 3.0f);
        QCOMPARE(node.sideCurve()[1].y, 1.0f);
    }

    // A clone carries the parameters and the profile, but the hidden weight tag is its own.
    void cloneCarriesParameters()
    {
        KZModHairNode node;
        KZModHairParam p;
        p.radius = 3.0f;
        p.level = 3;
        p.section = KZModHairNode::OneSide;
        p.rotation = 45.0f;
        p.sideCurve[2] = Vector2(0.4f, 0.9f);
        node.setParam(p);
        node.setName(QStringLiteral("Fringe"));
        const auto copy = node.clone();
        auto *hair = qobject_cast<KZModHairNode *>(copy.get());
        QVERIFY(hair);
        // Compares the whole record, so the edited profile point counts too.
        QVERIFY(!(hair->param() != p));
        QCOMPARE(hair->interpolationCount(), 7);
        QCOMPARE(hair->name(), QStringLiteral("Fringe"));
        QVERIFY(hair->ownBoneWeights() && hair->ownBoneWeights() != node.ownBoneWeights());
        // The clone does have a tag, as the line before shows, but with no weights built yet a
        // search of its result mesh must not find one.
        QCOMPARE(hair->outputMesh()->findTag(N_TAGBONEWEIGHT), nullptr);
    }

    // Without a source nothing is built; after a reset the links and the result are gone and a
    // modify does nothing.
    void resetAndNoSource()
    {
        KZModHairNode lone;
        lone.rebuild();
        QCOMPARE(lone.outputMesh()->vertexCount(), 0);
        QCOMPARE(lone.modify(), false);

        Hair h;
        h.guide(Vector3(), 4);
        h.link();
        // Nine rings of four points. This proves that there was a result for reset() to remove.
        QCOMPARE(h.result()->vertexCount(), 36);
        h.hair->reset();
        QCOMPARE(h.hair->sourceMesh(), nullptr);
        QCOMPARE(h.hair->previousModifier(), nullptr);
        QCOMPARE(h.result()->vertexCount(), 0);
        QCOMPARE(h.hair->pointCount(), 0);
        // Called again with the source gone: the result must stay empty rather than be rebuilt
        // from old strands.
        h.hair->modify();
        QCOMPARE(h.result()->vertexCount(), 0);
    }

    // Expected counts for 9 rings and so 8 steps along the tube. A closed section of 4 points
    // gives 9 * 4 = 36 vertices and 8 * 4 = 32 quads. The one-sided section is open: 3 points but
    // 2 quads per step, so 27 and 16. Caps add one centre vertex per end and a triangle per
    // section edge, 2 * 4 = 8 for the diamond and 2 * 2 = 4 for one side.
    void topology_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<int>("section");
        QTest::addColumn<bool>("cap");
        QTest::addColumn<int>("vertices");
        QTest::addColumn<int>("quads");
        QTest::addColumn<int>("triangles");
        QTest::newRow("diamond") << "open4" << 0 << false << 36 << 32 << 0;
        QTest::newRow("diamond capped") << "open4" << 0 << true << 38 << 32 << 8;
        QTest::newRow("one side") << "open4" << int(KZModHairNode::OneSide) << false << 27 << 16 << 0;
        QTest::newRow("one side capped") << "open4" << int(KZModHairNode::OneSide) << true << 29 << 16 << 4;
        QTest::newRow("rounded") << "open4" << int(KZModHairNode::Rounded) << false << 72 << 64 << 0;
        QTest::newRow("unknown section as diamond") << "open4" << 12345 << false << 36 << 32 << 0;
        QTest::newRow("custom without loop as diamond") << "open4" << int(KZModHairNode::Custom) << false << 36 << 32 << 0;
        // Three vertices are too few for a strand, so the result is empty; four is the shortest
        // guide that these tests see built.
        QTest::newRow("three vertices") << "open3" << 0 << false << 0 << 0 << 0;
        QTest::newRow("closed loop") << "loop" << 0 << false << 0 << 0 << 0;
        // The separate valid guide yields nothing either: one branch empties the whole result.
        QTest::newRow("T-junction") << "tee" << 0 << false << 0 << 0 << 0;
        QTest::newRow("two strands") << "two" << 0 << false << 72 << 64 << 0;
    }
    void topology()
    {
        QFETCH(QString, input);
        QFETCH(int, section);
        QFETCH(bool, cap);
        Hair h;
        if (input == QLatin1String("open4") || input == QLatin1String("two") || input == QLatin1String("tee"))
            h.guide(Vector3(), 4);
        if (input == QLatin1String("two"))
            h.guide(Vector3(50, 0, 0), 4);
        if (input == QLatin1String("open3"))
            h.guide(Vector3(), 3);
        if (input == QLatin1String("loop")) {
            const int a = h.guide(Vector3(), 4);
            // Joins the last vertex to the first, so the chain has no open end to serve as a root.
            addFace(h.mesh, {a + 3, a});
        }
        if (input == QLatin1String("tee")) {
            // A second, valid guide does not save the branched one's neighbours.
            h.mesh->appendVertex(Vector3(5, 0, 10));
            addFace(h.mesh, {1, 4});
            h.guide(Vector3(50, 0, 0), 5);
        }
        h.set([&](KZModHairParam &p) {
            p.section = section;
            p.fillCap = cap;
        });
        h.link();
        QTEST(h.result()->vertexCount(), "vertices");
        QTEST(h.countFaces(4), "quads");
        QTEST(h.countFaces(3), "triangles");
        for (const Vector3 &p : h.positions())
            QVERIFY(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }

    // The start fan sits on the second guide vertex's ring, the end fan on the tip's, wound the
    // other way round.
    void capFansWindOpposite()
    {
        Hair h;
        h.guide(Vector3(), 4);
        h.set([](KZModHairParam &p) { p.fillCap = true; });
        h.link();
        // First vertex of the ninth and last ring, 32. The rings end at 35, so the two cap centres
        // are 36 at the start and 37 at the tip.
        const int tipRing = 8 * 4;
        const KZFace *start = nullptr, *end = nullptr;
        for (int f = 0; f < h.result()->faceCount(); ++f) {
            const KZFace *face = h.result()->faceAt(f);
            if (face->cornerCount != 3)
                continue;
            // Each fan triangle has its centre as corner 0, which tells the two fans apart. Only
            // the first triangle of each is kept.
            if (face->vertexIndices[0] == 36 && !start)
                start = face;
            if (face->vertexIndices[0] == 37 && !end)
                end = face;
        }
        QVERIFY(start && end);
        QCOMPARE(start->vertexIndices[1], 0);
        QCOMPARE(start->vertexIndices[2], 1);
        // The start fan runs 0, 1 and the end fan 33, 32. The reversed order makes the two caps
        // face away from each other.
        QCOMPARE(end->vertexIndices[1], tipRing + 1);
        QCOMPARE(end->vertexIndices[2], tipRing);
    }

    // The root is the end collected first: guides made from the tip down grow from the other end.
    void creationOrderPicksRoot()
    {
        // One document at a time: each fixture's window owns the process-wide services.
        {
            Hair h;
            h.guide(Vector3(), 4, 10.0f, true);
            h.link();
            // The first face is (3, 2), so vertex 3 at z = 30 is the root. The tube begins at the
            // second vertex from there, z = 20, and ends at z = 0.
            QVERIFY(kztest::near(h.ringCentre(0), Vector3(0, 0, 20), 1e-3f));
            QVERIFY(kztest::near(h.ringCentre(8), Vector3(0, 0, 0), 1e-3f));
        }
        Hair forward;
        forward.guide(Vector3(), 4);
        forward.link();
        QVERIFY(kztest::near(forward.ringCentre(0), Vector3(0, 0, 10), 1e-3f));
    }

    // Each span's quads take the shader of the line face between its guide vertices, stored in
    // either corner order.
    void spanShaders()
    {
        // Shader 5 on the first line face must not appear in the result, because the tube starts
        // only at guide vertex 1. The span from 1 to 2 takes 6 and the span from 2 to 3 takes 7.
        Hair h;
        for (int i = 0; i < 4; ++i)
            h.mesh->appendVertex(Vector3(0, 0, 10.0f * float(i)));
        const int f0 = addFace(h.mesh, {0, 1});
        // Stored as (2, 1), against the direction of the strand, so the lookup must match the pair
        // in either order.
        const int f1 = addFace(h.mesh, {2, 1});
        const int f2 = addFace(h.mesh, {2, 3});
        h.mesh->setFaceShaderIndex(f0, 5);
        h.mesh->setFaceShaderIndex(f1, 6);
        h.mesh->setFaceShaderIndex(f2, 7);
        h.set([](KZModHairParam &p) { p.fillCap = true; });
        h.link();
        // 32 quads plus two fans of 4 triangles. Faces 0 to 15 are the first span, 16 to 19 the
        // start fan, 20 to 35 the second span and 36 to 39 the end fan.
        QCOMPARE(h.result()->faceCount(), 40);
        for (int f = 0; f < 16; ++f)
            QCOMPARE(h.result()->faceAt(f)->shaderIndex, 6);
        for (int f = 16; f < 20; ++f)  // the start fan, built with the first span
            QCOMPARE(h.result()->faceAt(f)->shaderIndex, 6);
        for (int f = 20; f < 40; ++f)
            QCOMPARE(h.result()->faceAt(f)->shaderIndex, 7);
    }

    // Interpolated rings blend the weights of the guide vertices on either side; a bone that one
    // side lacks leaves them without it. Input without weights gives a hidden tag.
    void weightsFollowGuides()
    {
        Hair h;
        h.guide(Vector3(), 4);
        h.link();
        QVERIFY(h.hair->ownBoneWeights()->isDeleted());
        KZBoneContainer *skeleton = h.doc.insert(h.doc.project(), new KZBoneContainer);
        KZBone *a = addBone(skeleton, QStringLiteral("a"), Vector3());
        KZBone *b = addBone(skeleton, QStringLiteral("b"), Vector3(0, 10, 0));
        KZTagBoneWeight *tag = addWeights(h.mesh);
        // Guide vertices 1 and 2 carry rings 0 and 4, which are result vertices 0 to 3 and 16 to
        // 19. Bone b is on vertex 1 only, so the rings between have it on one side alone.
        tag->addWeight({1, 0.8f, a});
        tag->addWeight({2, 0.4f, a});
        tag->addWeight({1, 1.0f, b});
        // The tag was added after link(), so a full rebuild is needed to carry the weights over.
        h.rebuild();
        QVERIFY(!h.hair->ownBoneWeights()->isDeleted());
        const auto weights = weightsOf(h.hair->ownBoneWeights());
        // The fallback of -1 tells a missing entry from a stored weight of 0.
        const auto at = [&](int v, KZBone *bone) { return weights.value(qMakePair(v, static_cast<const KZBone *>(bone)), -1.0f); };
        QCOMPARE(at(0, a), 0.8f);
        QCOMPARE(at(0, b), 1.0f);
        // A quarter of the way from 0.8 to 0.4 gives 0.7; three quarters of the way, at ring 3,
        // gives 0.5.
        QVERIFY(qAbs(at(4, a) - 0.7f) < 1e-6f);   // first interpolated ring
        QVERIFY(qAbs(at(12, a) - 0.5f) < 1e-6f);  // third
        QCOMPARE(at(4, b), -1.0f);
        QCOMPARE(at(16, b), -1.0f);
        QCOMPARE(at(16, a), 0.4f);
    }

    // A straight guide of four equally spaced vertices: a tube from the second to the fourth
    // vertex, rings equally spaced, widths after the default profile.
    void straightGuideFollowsProfile()
    {
        Hair h;
        h.guide(Vector3(), 4);
        h.link();
        QVector<float> widths;
        for (int r = 0; r < 9; ++r) {
            // Each span of 10 is cut into 4 steps of 2.5, so ring 4 falls on z = 20 and ring 8 on
            // the tip at z = 30.
            QVERIFY2(kztest::near(h.ringCentre(r), Vector3(0, 0, 10.0f + 2.5f * float(r)), 1e-3f),
                     qPrintable(QString::number(r)));
            widths.append(h.ringWidth(r));
        }
        QVERIFY(widths.first() < 0.05f);
        // The tip ring closes to a point, so its width must be exactly 0. The first ring need only
        // be narrow.
        QCOMPARE(widths.last(), 0.0f);
        const int peak = int(std::max_element(widths.begin(), widths.end()) - widths.begin());
        QVERIFY2(peak == 2 || peak == 3, qPrintable(QString::number(peak)));
        QVERIFY(widths.at(peak) > 0.4f && widths.at(peak) <= 0.51f);
    }

    // Moving one guide vertex re-places only its strand: the other's positions and UVs stay.
    void movingGuideTouchesOnlyItsStrand()
    {
        Hair h;
        h.guide(Vector3(), 4);
        const int second = h.guide(Vector3(50, 0, 0), 4);
        h.link();
        const QVector<Vector3> before = h.positions();
        const QVector<Vector2> uvBefore = h.uvs();
        h.move(second + 2, Vector3(55, 0, 20));
        const QVector<Vector3> after = h.positions();
        const QVector<Vector2> uvAfter = h.uvs();
        // The first strand owns result vertices 0 to 35 and quads 0 to 31, with four UV entries
        // per quad. The rest belongs to the strand that moved.
        QCOMPARE(after.mid(0, 36), before.mid(0, 36));
        QCOMPARE(uvAfter.mid(0, 32 * 4), uvBefore.mid(0, 32 * 4));
        QVERIFY(after.mid(36) != before.mid(36));
        QVERIFY(!h.hair->strands()[0].changed);
        QVERIFY(h.hair->strands()[1].changed);
    }

    void uvLayouts_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("strands");
        QTest::addColumn<QVector<float>>("ranges");  // per strand: lowest and highest u
        QTest::newRow("default, one") << 0 << 1 << QVector<float>{0.0f, 1.0f};
        // By default the strands share the width of the UV square: two strands get 0.4 each with a
        // gap of 0.2 between them. In the other two layouts each strand spans the full width, so
        // strands overlap.
        QTest::newRow("default, two") << 0 << 2 << QVector<float>{0.0f, 0.4f, 0.6f, 1.0f};
        QTest::newRow("hair, two") << 2 << 2 << QVector<float>{0.0f, 1.0f, 0.0f, 1.0f};
        QTest::newRow("polygon, two") << 1 << 2 << QVector<float>{0.0f, 1.0f, 0.0f, 1.0f};
    }
    void uvLayouts()
    {
        QFETCH(int, layout);
        QFETCH(int, strands);
        QFETCH(QVector<float>, ranges);
        Hair h;
        for (int s = 0; s < strands; ++s)
            h.guide(Vector3(50.0f * float(s), 0, 0), 4);
        h.set([&](KZModHairParam &p) { p.uvAssign = layout; });
        h.link();
        for (int s = 0; s < strands; ++s) {
            // The starting values lie outside the UV range of 0 to 1, so the first corner read
            // replaces them.
            float lo = 9, hi = -9, vlo = 9, vhi = -9;
            for (int f = 32 * s; f < 32 * (s + 1); ++f) {
                const KZFace *face = h.result()->faceAt(f);
                for (int c = 0; c < 4; ++c) {
                    lo = std::min(lo, face->uvs[c].x);
                    hi = std::max(hi, face->uvs[c].x);
                    vlo = std::min(vlo, face->uvs[c].y);
                    vhi = std::max(vhi, face->uvs[c].y);
                }
                // In this layout every single quad covers the full width, so the range per strand
                // alone would not tell it from layout 2.
                if (layout == 1) {
                    QCOMPARE(face->uvs[0].x, 0.0f);
                    QCOMPARE(face->uvs[2].x, 1.0f);
                }
            }
            QVERIFY2(qAbs(lo - ranges.at(2 * s)) < 1e-5f, qPrintable(QString::number(lo)));
            QVERIFY2(qAbs(hi - ranges.at(2 * s + 1)) < 1e-5f, qPrintable(QString::number(hi)));
            QCOMPARE(vlo, 0.0f);
            QVERIFY(qAbs(vhi - 1.0f) < 1e-6f);
        }
    }

    // "Use Ctrl Length" scales by a tenth of the control segment: 10 long, the shape is the same.
    void controlLengthOfTenKeepsWidths()
    {
        QVector<Vector3> shapes[2];
        for (int useLength = 0; useLength < 2; ++useLength) {
            // Built inside the loop so that the first document is gone before the second one
            // opens.
            Hair h;
            h.guide(Vector3(), 4);
            // The segments are 10 long, so the factor is 10 / 10 = 1 and both passes must give the
            // same shape. Another spacing in guide() would break this equality.
            h.set([&](KZModHairParam &p) { p.useCtrlLength = useLength == 1; });
            h.link();
            shapes[useLength] = h.positions();
        }
        QCOMPARE(shapes[0].size(), 36);
        QCOMPARE(shapes[1].size(), 36);
        for (int v = 0; v < 36; ++v)
            QVERIFY(kztest::near(shapes[0].at(v), shapes[1].at(v), 1e-4f));
    }

    // A twist of 90 from the start turns the tip's section by (1 - cos 1) * 90 degrees.
    void twistTurnsTip()
    {
        const int tip = 8;
        Vector3 offsets[2];
        for (int twisted = 0; twisted < 2; ++twisted) {
            Hair h;
            h.guide(Vector3(), 4);
            h.set([&](KZModHairParam &p) {
                // A flat profile keeps the tip open. With the default one the tip ring has width 0
                // and no direction to measure an angle from.
                p.sideCurve = {{0, 0.5f}, {0.1f, 0.5f}, {0.3f, 0.5f}, {0.75f, 0.5f}, {1, 0.5f}};
                p.rotation = twisted ? 90.0f : 0.0f;
            });
            h.link();
            offsets[twisted] = h.result()->vertexPosition(tip * 4 + 3) - h.ringCentre(tip);
        }
        // Guards the angle below, which divides by the length of the offset.
        QVERIFY(offsets[0].length() > 1.0f);
        const float expected = float((1.0 - std::cos(1.0)) * 90.0);
        const float angle = hairAngleDegrees(offsets[0], offsets[1]);
        QVERIFY2(qAbs(angle - expected) < 0.05f, qPrintable(QString::number(angle)));
        // Checks the formula against its worked value: cos 1 is about 0.5403, and 0.4597 * 90 is
        // about 41.4.
        QVERIFY(qAbs(expected - 41.4f) < 0.05f);
    }

    // A "Custom" section follows its loop: moving a loop vertex re-places every strand.
    void customLoopMoveReevaluatesAll()
    {
        Hair h;
        h.guide(Vector3(), 4);
        h.guide(Vector3(50, 0, 0), 4);
        const int loop = h.mesh->vertexCount();
        for (const Vector3 &p : {Vector3(100, 0, 0), Vector3(100, 2, 0), Vector3(102, 2, 0), Vector3(102, 0, 0)})
            h.mesh->appendVertex(p);
        // The modulo closes the loop: for i = 3 the face runs from loop + 3 back to loop. Closed,
        // it makes no strand of its own and can serve as the section.
        for (int i = 0; i < 4; ++i)
            addFace(h.mesh, {loop + i, loop + (i + 1) % 4});
        h.set([](KZModHairParam &p) { p.section = KZModHairNode::Custom; });
        h.link();
        QCOMPARE(h.hair->sectionCount(), 4);
        QVERIFY(h.hair->customLoop());
        const QVector<Vector3> before = h.positions();
        // Raises one corner of the section from y = 2 to y = 4. No guide vertex moves, so the
        // changed flags can only come from the loop.
        h.move(loop + 2, Vector3(102, 4, 0));
        QVERIFY(h.hair->strands()[0].changed);
        QVERIFY(h.hair->strands()[1].changed);
        QVERIFY(h.positions().mid(0, 36) != before.mid(0, 36));
    }

    // forceUpdate re-places every strand once and is cleared.
    void forceUpdateEvaluatesAllOnce()
    {
        Hair h;
        h.guide(Vector3(), 4);
        h.guide(Vector3(50, 0, 0), 4);
        h.link();
        // Nothing has moved since link(), so this pass must leave both flags false; that makes the
        // later true values meaningful.
        h.hair->modify();
        QVERIFY(!h.hair->strands()[0].changed && !h.hair->strands()[1].changed);
        h.hair->setForceUpdate(true);
        h.hair->setRadius(20.0f);
        h.hair->modify();
        QVERIFY(h.hair->strands()[0].changed && h.hair->strands()[1].changed);
        QVERIFY(!h.hair->forceUpdate());
        QCOMPARE(h.result()->vertexCount(), 72);
        // With the flag used up and the guides still, a further pass places nothing again.
        h.hair->modify();
        QVERIFY(!h.hair->strands()[0].changed);
    }

    // Two coincident consecutive guide vertices: the message, collapsed rings, never a NaN.
    void coincidentGuideVertices()
    {
        {
            Hair h;
            const int a = h.guide(Vector3(), 5);
            h.link();
            // Five guide vertices: 4 carry rings and the 3 spans between them hold 3 more each, 13
            // rings of 4 points.
            QCOMPARE(h.result()->vertexCount(), 4 * (4 + 3 * 3));
            // Must come before the move, which triggers the message. Qt Test also fails the test
            // if the announced message never arrives.
            QTest::ignoreMessage(QtDebugMsg, "KZModHairNode::modify(void) Wrong mesh data.");
            // Puts the fourth vertex onto the third, at z = 20, after a good build. The second
            // half of the test has the coincidence in place before the first build.
            h.move(a + 3, Vector3(0, 0, 20));
            QVERIFY(h.hair->strands()[0].degenerate);
            for (const Vector3 &p : h.positions())
                QVERIFY(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        }

        Hair fresh;
        fresh.guide(Vector3(), 4);
        // Puts vertex 2 onto vertex 1, so the tube's first span has no length. The vertex count
        // must still be the usual 36.
        fresh.mesh->setVertexPosition(2, Vector3(0, 0, 10));
        QTest::ignoreMessage(QtDebugMsg, "KZModHairNode::modify(void) Wrong mesh data.");
        fresh.link();
        QCOMPARE(fresh.result()->vertexCount(), 36);
        for (const Vector3 &p : fresh.positions())
            QVERIFY(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
};

// Registers the test class with the suite's own macro. The moc include after it is needed because
// the Q_OBJECT class is declared in a .cpp file.
KZ_TEST(tst_KZModHairNode)
#include "tst_kzmodhairnode.moc"
