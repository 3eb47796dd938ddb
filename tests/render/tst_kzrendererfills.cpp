/*
 * Checks what the mesh mirror's fills write into the face, edge, point and UV buffers. The tests
 * build a small mesh, hand it to a Fixture that updates and uploads it once, then change flags,
 * screen positions or settings directly on the mesh and its records. A refill method of the mirror
 * then runs, and the buffers are read back as floats and indices and compared with values worked
 * out from the mesh and the display colours. No frame is prepared here, so draw mask, screen
 * positions and visible bytes hold what the test or a mirror call puts there.
 */
#include "kztest.h"

#include "gltestutil.h"
#include "app/kzparallel.h"
#include "mesh/kzmeshfixtures.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzrenderer.h"
#include "render/kzrenderermesh.h"
#include "scene/kzsettings.h"

#include <QColor>

#include <cmath>
#include <limits>
#include <memory>

using namespace gltest;

namespace {

// Display colours the fills use, each one distinct.
enum Colour {
    // The values are the display colour numbers themselves, passed as they stand to
    // setDisplayColor and displayColor, so they have to agree with the numbers the fills look up.
    Edge = 7, ActEdge = 9, HotEdge = 10, SelEdge = 11, Vert = 13, SelVert = 15, HotVert = 16,
    SelUV = 18, SelFace = 20, HotFace = 21, SelFaceEdge = 22
};

// Gives the four channels as floats in red, green, blue, alpha order, the order in which the
// vertex data holds them, so the result can be compared with a slice of a vertex.
QVector<float> rgba(const QColor &c)
{
    return {float(c.redF()), float(c.greenF()), float(c.blueF()), float(c.alphaF())};
}

// Two quads side by side sharing the edge (2, 3): A = (0, 1, 2, 3), B = (3, 2, 4, 5).
std::unique_ptr<KZMeshNode> strip()
{
    auto mesh = std::make_unique<KZMeshNode>();
    const zvm::Vector3 points[] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}, {2, 1, 0}, {2, 0, 0}};
    for (const zvm::Vector3 &p : points)
        mesh->appendVertex(p);
    // A runs along the shared edge from 2 to 3 and B from 3 to 2. Opposite directions keep both
    // quads wound the same way, so neither is turned away from the viewer when the other is not.
    kzmesh::addFace(*mesh, {0, 1, 2, 3});
    kzmesh::addFace(*mesh, {3, 2, 4, 5});
    // The UVs differ by face and corner, so a fill that mixes up corners is noticed: face 1,
    // corner 2 gets about (0.5 + 0.2, 0.4) = (0.7, 0.4).
    for (int f = 0; f < 2; ++f) {
        for (int c = 0; c < 4; ++c) {
            mesh->faceAt(f)->colors[c] = {0.25f, 0.5f, 0.75f, 1.0f};
            mesh->faceAt(f)->uvs[c] = {0.5f * f + 0.1f * c, 0.2f * c};
        }
    }
    return mesh;
}

// The 8 floats of line vertex n.
QVector<float> lineVertex(KZBufferGroup *group, int n)
{
    // A line vertex holds its position in floats 0 to 2, its colour in 3 to 6 and its status in 7.
    // Vertex 2 is therefore floats 16 to 23 of the buffer. Edges, points and UV lines are all read
    // through this layout.
    return readArray<float>(group->vertexBuffer.get()).mid(8 * n, 8);
}

// Cuts the index buffer to the part that is drawn, since a culled or hidden element lowers
// drawCount. QVector::mid returns fewer items when the buffer is shorter than asked, so comparing
// the size also shows a drawCount that runs past the buffer.
QVector<quint32> drawnIndices(KZBufferGroup *group)
{
    return readArray<quint32>(group->indexBuffer.get()).mid(0, group->drawCount);
}

} // namespace

// Qt Test calls a slot once for each row its _data slot adds, and cleanup() after each of those
// calls. Each call builds its own Fixture, so no flags, settings or buffers carry over between
// rows.
class tst_KZRendererFills : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        // Without a current context the constructor stops early and renderer stays null. That is
        // why the tests call KZ_REQUIRE_GL right after making a Fixture, before they touch the
        // renderer or add a mesh.
        explicit Fixture(int mode)
            : gl(mode)
        {
            if (!gl.isCurrent())
                return;
            renderer = std::make_unique<KZRenderer>();
            renderer->bindVertexArray();
            const int numbers[] = {Edge, ActEdge, HotEdge, SelEdge, Vert, SelVert, HotVert, SelUV,
                                   SelFace, HotFace, SelFaceEdge};
            // All channels change with i, so no two colours agree in any channel: Edge (i = 0)
            // becomes (10, 200, 0, 255) and SelFaceEdge (i = 10) becomes (210, 50, 50, 205). The
            // formula stays within 0 to 255 up to i = 12; at 13 red would be 270.
            for (int i = 0; i < int(sizeof numbers / sizeof numbers[0]); ++i)
                settings.setDisplayColor(numbers[i], QColor(10 + 20 * i, 200 - 15 * i, 5 * i, 255 - 5 * i));
            // A quarter is exact in binary, so a status that carries this ratio can be compared
            // without a tolerance.
            settings.faceBlendRatio = 0.25f;
        }
        KZMeshNode *add(std::unique_ptr<KZMeshNode> mesh)
        {
            // The mesh is brought up to date before its buffers are built from it. The returned
            // pointer is borrowed: the Fixture owns the mesh, and later additions move only the
            // unique_ptr in the vector, not the mesh.
            mesh->update(mesh->dirty());
            mesh->uploadRenderData(true);
            meshes.push_back(std::move(mesh));
            return meshes.back().get();
        }
        QVector<float> colour(int n) const { return rgba(settings.displayColor(n)); }

        // The order of these members matters, because they are destroyed in reverse: first the
        // meshes with their buffers, then the renderer, then the context, and the settings last.
        // Moving gl below the renderer or the meshes would end the context while they still hold
        // GL objects.
        KZSettings settings;
        GLContext gl;
        std::unique_ptr<KZRenderer> renderer;
        std::vector<std::unique_ptr<KZMeshNode>> meshes;  // freed while the context is current
    };

private slots:
    // The Fixture is a local of the test, so it is gone by the time this runs. A renderer still
    // registered here would be picked up by the next row.
    void cleanup() { QVERIFY(!KZRenderer::instance()); }

    void faceColourAndStatus_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("flags");
        QTest::addColumn<float>("blend");
        QTest::addColumn<int>("colour");  // display colour, or -1 for the corners' own
        QTest::addColumn<float>("status");
        for (int mode : {0, 2}) {
            const QByteArray m = mode == 2 ? " (core)" : " (2.1)";
            QTest::newRow("plain" + m) << mode << 0 << 0.25f << -1 << 0.0f;
            // A marked face takes a display colour in place of its corners' own and carries the
            // blend ratio as its status; a plain face carries 0.
            QTest::newRow("selected" + m) << mode << int(KZFace::Selected) << 0.25f << int(SelFace) << 0.25f;
            QTest::newRow("hot" + m) << mode << int(KZFace::Hot) << 0.25f << int(HotFace) << 0.25f;
            // Both marks at once show the precedence: for faces, selected wins over hot, whereas
            // for edges and vertices hot wins.
            QTest::newRow("selected and hot" + m)
                << mode << int(KZFace::Selected | KZFace::Hot) << 0.25f << int(SelFace) << 0.25f;
            // The colour is still the selection colour although the status drops to 0, so the
            // status is the ratio itself and not a yes or no mark.
            QTest::newRow("selected, blend 0" + m) << mode << int(KZFace::Selected) << 0.0f << int(SelFace) << 0.0f;
        }
    }
    void faceColourAndStatus()
    {
        QFETCH(int, mode);
        QFETCH(int, flags);
        QFETCH(float, blend);
        QFETCH(int, colour);
        QFETCH(float, status);
        Fixture f(mode);
        KZ_REQUIRE_GL(f.gl);
        f.settings.faceBlendRatio = blend;
        auto quad = kzmesh::quad();
        // Only red differs between the corners (about 0, 0.1, 0.2 and 0.3), which is enough to
        // tell which corner a vertex took its colour from.
        for (int c = 0; c < 4; ++c)
            quad->faceAt(0)->colors[c] = {0.1f * c, 0.2f, 0.3f, 0.9f};
        KZMeshNode *mesh = f.add(std::move(quad));
        KZFace *face = mesh->faceAt(0);
        // Set after add(), so the uploaded buffers still describe an unmarked face and the refill
        // has to bring in the new state.
        face->flags = quint8(flags);
        // Stale vertex data: the fill rewrites positions from the current vertices.
        mesh->vertexAt(2)->position = {4, 5, 6};
        KZRendererMesh *mirror = mesh->rendererMesh();
        // Raised on purpose so that the check below shows refillFaces() taking it back; otherwise
        // it could pass on a flag that was never set.
        mirror->setOutlineFilled(true);
        mirror->refillFaces();
        QVERIFY(!mirror->outlineFilled());

        KZBufferGroup *group = mirror->faceGroup(0);
        QCOMPARE(group->drawCount, 6);
        QCOMPARE(group->program, f.renderer->program(KZRenderer::FaceProgram));
        const QVector<float> data = readArray<float>(group->vertexBuffer.get());
        // The quad is drawn as the triangles (0, 1, 2) and (2, 3, 0), so corners 0 and 2 each
        // appear twice among the six vertices.
        const int corners[6] = {0, 1, 2, 2, 3, 0};
        for (int s = 0; s < 6; ++s) {
            // A face vertex is 13 floats, or 52 bytes: position in 0 to 2, colour in 6 to 9,
            // status in 12. The test leaves the remaining floats unchecked. faceVertexNumber()
            // supplies the place in the buffer, so no order of faces is assumed.
            const QVector<float> v = data.mid(13 * mirror->faceVertexNumber(face, s), 13);
            const zvm::Vector3 p = mesh->vertexAt(face->vertexIndices[corners[s]])->position;
            QCOMPARE(v.mid(0, 3), floats({p.x, p.y, p.z}));
            const zvm::Vector4 own = face->colors[corners[s]];
            QCOMPARE(v.mid(6, 4), colour < 0 ? floats({own.x, own.y, own.z, own.w}) : f.colour(colour));
            QCOMPARE(v.at(12), status);
        }
        QCOMPARE(drawnIndices(group).size(), 6);
        QVERIFY(face->flags == flags);  // the fill only reads the state
    }

    // The screen test of culling, on the projected corners of one quad.
    void faceVisibility_data()
    {
        QTest::addColumn<bool>("culled");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<QVector<float>>("screen");  // x, y of the four corners
        QTest::addColumn<bool>("visible");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Facing means a negative cross product of a triangle's first two sides in these
        // coordinates. For (0, 1, 2) that is (0, 10) x (10, 10) = 0 * 10 - 10 * 10 = -100, and (2,
        // 3, 0) gives -100 as well.
        const QVector<float> facing = {0, 0, 0, 10, 10, 10, 10, 0};
        // Here (0, 1, 2) gives (10, 10) x (0, 10) = 100 and is turned away, while (2, 3, 0) gives
        // (5, 10) x (0, -10) = -50 and faces. One facing triangle keeps the whole quad.
        const QVector<float> secondFacing = {0, 0, 10, 10, 0, 10, 5, 20};
        // Both triangles are turned away: (0, 1, 2) gives 100 and (2, 3, 0) gives (-5, -5) x (0,
        // -10) = 50.
        const QVector<float> away = {0, 0, 10, 10, 0, 10, -5, 5};
        QTest::newRow("culled, facing") << true << false << facing << true;
        QTest::newRow("culled, only the second triangle faces") << true << false << secondFacing << true;
        QTest::newRow("culled, turned away") << true << false << away << false;
        // Corner 0 belongs to both triangles, so both products are NaN. Comparisons such as less
        // or greater are false for NaN, so the culling condition has to be phrased to drop a face
        // only when it is known to be turned away.
        QTest::newRow("culled, NaN counts as facing")
            << true << false << QVector<float>{nan, 0, 10, 10, 0, 10, -5, 5} << true;
        QTest::newRow("not culled, turned away") << false << false << away << true;
        // Culling is off and the corners face the viewer, so only the Hidden flag can be the
        // reason for leaving the face out.
        QTest::newRow("hidden") << false << true << facing << false;
    }
    void faceVisibility()
    {
        QFETCH(bool, culled);
        QFETCH(bool, hidden);
        QFETCH(QVector<float>, screen);
        QFETCH(bool, visible);
        Fixture f(0);
        KZ_REQUIRE_GL(f.gl);
        KZMeshNode *mesh = f.add(kzmesh::quad());
        for (int c = 0; c < 4; ++c)
            mesh->vertexAt(c)->screen = {screen.at(2 * c), screen.at(2 * c + 1), 0.5f};
        // Bit 0x20 of the draw pass mask is what turns on culling in the fills.
        mesh->setDrawPassMask(culled ? 0x20 : 0);
        if (hidden)
            mesh->faceAt(0)->flags |= KZFace::Hidden;
        KZRendererMesh *mirror = mesh->rendererMesh();
        // Three routes have to agree on the same answer: the index refill, the full refill and the
        // visibility update alone. The first two also set the drawn count, to 6 indices for a
        // visible quad and 0 otherwise.
        mirror->refillFaceIndices();
        QCOMPARE(bool(mesh->faceAt(0)->front), visible);
        QCOMPARE(mirror->faceGroup(0)->drawCount, visible ? 6 : 0);
        mirror->refillFaces();
        QCOMPARE(mirror->faceGroup(0)->drawCount, visible ? 6 : 0);
        // Set to the wrong value first, so the check passes only if updateFaceVisibility() really
        // writes the byte.
        mesh->faceAt(0)->front = !visible;
        mirror->updateFaceVisibility();
        QCOMPARE(bool(mesh->faceAt(0)->front), visible);
    }

    // The colour and status of the shared edge (2, 3) of two quads in the status fill.
    void edgeColourPrecedence_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("edgeFlags");
        QTest::addColumn<bool>("faceSelected");
        QTest::addColumn<float>("blend");
        QTest::addColumn<int>("colour");
        QTest::addColumn<float>("status");
        for (int mode : {0, 2}) {
            const QByteArray m = mode == 2 ? " (core)" : " (2.1)";
            QTest::newRow("plain" + m) << mode << 0 << false << 0.25f << int(Edge) << 0.0f;
            // From here the rows go down the precedence: hot, in either form, then the edge's own
            // selection, then a selected neighbouring face. Unlike a face's status, an edge's is 1
            // for any highlight and does not follow the blend ratio.
            QTest::newRow("hot over selected" + m)
                << mode << int(KZEdge::Hot | KZEdge::Selected) << true << 0.25f << int(HotEdge) << 1.0f;
            QTest::newRow("hot through a face" + m) << mode << int(KZEdge::HotThroughFace) << false << 0.25f
                                                    << int(HotEdge) << 1.0f;
            QTest::newRow("selected over a selected face" + m)
                << mode << int(KZEdge::Selected) << true << 0.25f << int(SelEdge) << 1.0f;
            QTest::newRow("next to a selected face" + m) << mode << 0 << true << 0.25f << int(SelFaceEdge) << 1.0f;
            // With a ratio of 0 the edge takes the colour of a selected edge in place of
            // SelFaceEdge.
            QTest::newRow("next to a selected face, blend 0" + m) << mode << 0 << true << 0.0f << int(SelEdge) << 1.0f;
        }
    }
    void edgeColourPrecedence()
    {
        QFETCH(int, mode);
        QFETCH(int, edgeFlags);
        QFETCH(bool, faceSelected);
        QFETCH(float, blend);
        QFETCH(int, colour);
        QFETCH(float, status);
        Fixture f(mode);
        KZ_REQUIRE_GL(f.gl);
        f.settings.faceBlendRatio = blend;
        KZMeshNode *mesh = f.add(strip());
        KZEdge *shared = mesh->findEdge(2, 3);
        QVERIFY(shared);
        shared->flags = quint8(edgeFlags);
        // Only one of the two neighbours is selected, which is enough for the shared edge to count
        // as lying next to a selected face.
        if (faceSelected)
            mesh->faceAt(0)->flags |= KZFace::Selected;
        KZRendererMesh *mirror = mesh->rendererMesh();
        mirror->updateFaceVisibility();
        mirror->refillEdgesWithStatus();
        KZBufferGroup *group = mirror->edgeGroup();
        QVERIFY(group->built);
        QCOMPARE(group->drawCount, 2 * mesh->edgeCount());
        // Both ends have to carry the same colour and status, or the line would blend from one to
        // the other along its length.
        for (int e = 0; e < 2; ++e) {
            const QVector<float> v = lineVertex(group, mirror->edgeVertexNumber(shared, e));
            QCOMPARE(v.mid(3, 4), f.colour(colour));
            QCOMPARE(v.at(7), status);
        }
        const zvm::Vector3 p = mesh->vertexAt(2)->position;
        QCOMPARE(lineVertex(group, mirror->edgeVertexNumber(shared, 0)).mid(0, 3), floats({p.x, p.y, p.z}));  // the lower vertex first
    }

    // With culling the edge fill decides from the adjacent faces' visible bytes.
    void culledEdgesFollowTheirFaces()
    {
        Fixture f(2);
        KZ_REQUIRE_GL(f.gl);
        KZMeshNode *mesh = f.add(strip());
        mesh->setDrawPassMask(0x20);
        mesh->faceAt(0)->flags |= KZFace::Selected;
        // The bytes are set by hand and no visibility update follows, so the refill has to take
        // them as they stand.
        mesh->faceAt(0)->front = 0;  // selected, turned away
        mesh->faceAt(1)->front = 1;
        KZRendererMesh *mirror = mesh->rendererMesh();
        mirror->refillEdges();
        KZEdge *shared = mesh->findEdge(2, 3);
        KZEdge *awayOnly = mesh->findEdge(0, 1);
        KZEdge *facingOnly = mesh->findEdge(4, 5);
        // An edge is drawn if at least one of its faces is visible: (2, 3) has B, (0, 1) belongs
        // only to A, and (4, 5) only to B.
        QVERIFY(shared->front && !awayOnly->front && facingOnly->front);
        // The shared edge still takes the selected face's edge colour, although that face itself
        // is turned away.
        QCOMPARE(lineVertex(mirror->edgeGroup(), mirror->edgeVertexNumber(shared, 0)).mid(3, 4), f.colour(SelFaceEdge));
        QCOMPARE(lineVertex(mirror->edgeGroup(), mirror->edgeVertexNumber(facingOnly, 0)).mid(3, 4), f.colour(Edge));
        const QVector<quint32> indices = drawnIndices(mirror->edgeGroup());
        // The strip has 4 + 4 - 1 = 7 edges. The three that belong to A alone drop out, leaving
        // four with two indices each.
        QCOMPARE(indices.size(), 2 * 4);  // the four edges of B
        QVERIFY(!indices.contains(quint32(mirror->edgeVertexNumber(awayOnly, 0))));

        // Without culling every edge is drawn, in plain colours next to the selected face.
        mesh->setDrawPassMask(0);
        mirror->refillEdges();
        QCOMPARE(mirror->edgeGroup()->drawCount, 2 * mesh->edgeCount());
        // This is where refillEdges() differs from refillEdgesWithStatus(), which gives an edge
        // next to a selected face the SelFaceEdge colour, as edgeColourPrecedence shows.
        QCOMPARE(lineVertex(mirror->edgeGroup(), mirror->edgeVertexNumber(shared, 0)).mid(3, 4), f.colour(Edge));
        // A selected mesh's base edges take the active edge colour.
        mesh->setSelected(true);
        mirror->refillEdgeIndices();
        mirror->refillEdgeVertices();
        QCOMPARE(lineVertex(mirror->edgeGroup(), mirror->edgeVertexNumber(facingOnly, 0)).mid(3, 4), f.colour(ActEdge));
    }

    // The edge group numbers the edges in the order of the table's walk. When the table changes
    // and the buffers are not rebuilt, each edge fill builds the group again first, so that it
    // neither writes nor draws an edge under another edge's numbers.
    void edgeFillsFollowAChangedTable_data()
    {
        QTest::addColumn<int>("fill");
        QTest::newRow("refillEdges") << 0;
        QTest::newRow("refillEdgeIndices") << 1;
        QTest::newRow("refillEdgesWithStatus") << 2;
        QTest::newRow("refillEdgeIndicesWithStatus") << 3;
        QTest::newRow("refillEdgeWeights") << 4;
    }
    void edgeFillsFollowAChangedTable()
    {
        QFETCH(int, fill);
        Fixture f(2);
        KZ_REQUIRE_GL(f.gl);
        KZMeshNode *mesh = f.add(strip());
        KZRendererMesh *mirror = mesh->rendererMesh();
        mirror->refillEdgesWithStatus();
        QVERIFY(mirror->edgeGroupCurrent());
        // A third quad on the side (4, 5): the table is rebuilt with three more edges, in an order
        // of its own; the buffers are not.
        mesh->appendVertex({3, 1, 0});
        mesh->appendVertex({3, 0, 0});
        // The new quad runs along the shared side from 5 to 4, against B's 4 to 5. It adds the
        // sides (4, 6), (6, 7) and (7, 5), which takes the table from 7 edges to 10.
        kzmesh::addFace(*mesh, {5, 4, 6, 7});
        mesh->rebuildEdges();
        QCOMPARE(mesh->edgeCount(), 10);
        // The starting condition of the test: the mirror has to notice the stale numbering before
        // the fill is called.
        QVERIFY(!mirror->edgeGroupCurrent());

        // There is no default: a row with an unlisted number would run no fill, and the check
        // after the switch would fail.
        switch (fill) {
        case 0: mirror->refillEdges(); break;
        case 1: mirror->refillEdgeIndices(); break;
        case 2: mirror->refillEdgesWithStatus(); break;
        case 3: mirror->refillEdgeIndicesWithStatus(); break;
        case 4: mirror->refillEdgeWeights(); break;
        }
        QVERIFY(mirror->edgeGroupCurrent());
        // Every drawn pair joins the positions of one edge's two vertices, lower first; every edge
        // is drawn once.
        KZBufferGroup *group = mirror->edgeGroup();
        const QVector<quint32> indices = drawnIndices(group);
        QCOMPARE(indices.size(), 2 * mesh->edgeCount());
        // Finds the mesh vertex behind a buffer vertex by its position. This works only because
        // all eight positions differ; two vertices in one place would both come out as the lower
        // number. No match gives -1.
        const auto vertexAt = [&](quint32 n) {
            const QVector<float> p = lineVertex(group, int(n)).mid(0, 3);
            for (int v = 0; v < mesh->vertexCount(); ++v) {
                const zvm::Vector3 q = mesh->vertexAt(v)->position;
                if (p == floats({q.x, q.y, q.z}))
                    return v;
            }
            return -1;
        };
        QSet<KZEdge *> drawn;
        for (int i = 0; i < indices.size(); i += 2) {
            const int a = vertexAt(indices.at(i));
            const int b = vertexAt(indices.at(i + 1));
            // a >= 0 together with b > a also rules out b = -1, so one condition covers both
            // lookups and the order.
            QVERIFY2(a >= 0 && b > a, qPrintable(QStringLiteral("pair %1: %2 %3").arg(i / 2).arg(a).arg(b)));
            KZEdge *edge = mesh->findEdge(a, b);
            QVERIFY(edge);
            drawn.insert(edge);
        }
        // There are as many pairs as edges, so if the set is just as large, no edge is drawn twice
        // and none is left out.
        QCOMPARE(drawn.size(), mesh->edgeCount());
    }

    // A mesh large enough to fill in parallel slices (and its edges in more than one stretch of
    // the table) comes out of the face, edge and point fills byte for byte as filled on one
    // thread, with hidden faces left out of the drawn lists and hot and selected marks in the
    // colours.
    void parallelFillsMatchOneThread()
    {
        Fixture f(2);
        KZ_REQUIRE_GL(f.gl);
        KZMeshNode *mesh = f.add(kzmesh::grid(370));
        // Guards the purpose of the test: more than 32768 faces and 262144 edges. With a smaller
        // grid the comparison below could pass without the work ever being split.
        QVERIFY(mesh->faceCount() > 4 * 8192 && mesh->edgeCount() > (1 << 18));
        // Every seventh face is marked, and since 7 % 3 is 1 the three marks take turns: face 0 is
        // hidden, 7 selected, 14 hot, 21 hidden again.
        for (int i = 0; i < mesh->faceCount(); i += 7)
            mesh->faceAt(i)->flags |= (i % 3 == 0) ? KZFace::Hidden : (i % 3 == 1) ? KZFace::Selected : KZFace::Hot;
        int k = 0;
        for (KZEdge *edge : mesh->edges()) {
            if (++k % 11 == 0)
                edge->flags |= (k % 2) ? KZEdge::Hot : KZEdge::Selected;
        }
        for (int v = 0; v < mesh->vertexCount(); v += 13)
            mesh->vertexAt(v)->flags |= (v % 2) ? KZVertex::Hot : KZVertex::Selected;
        KZRendererMesh *mirror = mesh->rendererMesh();
        // The thread limit is shared by the whole program and a failed check returns from the test
        // at once, so a destructor puts the old limit back on every way out.
        struct Restore
        {
            int threads = KZParallel::maxThreads();
            ~Restore() { KZParallel::setMaxThreads(threads); }
        } restore;
        // Refills the same buffers from an unchanged mesh and copies them out as six arrays, the
        // drawn indices and then all vertices of the faces, edges and points. Only the thread
        // limit differs between the two calls, so a difference in the bytes comes from the
        // slicing.
        auto fill = [&](int threads) {
            KZParallel::setMaxThreads(threads);
            mirror->refillFaces();
            mirror->refillEdgesWithStatus();
            mirror->refillPoints();
            QVector<QByteArray> out;
            for (KZBufferGroup *group : {mirror->faceGroup(0), mirror->edgeGroup(), mirror->pointGroup()}) {
                const QVector<quint32> drawn = drawnIndices(group);
                out << QByteArray(reinterpret_cast<const char *>(drawn.constData()), drawn.size() * 4);
                const QVector<float> vertices = readArray<float>(group->vertexBuffer.get());
                out << QByteArray(reinterpret_cast<const char *>(vertices.constData()), vertices.size() * 4);
            }
            return out;
        };
        const QVector<QByteArray> one = fill(1);
        const QVector<QByteArray> many = fill(8);
        QCOMPARE(one.size(), 6);
        QVERIFY(one[0].size() < 6 * 4 * mesh->faceCount());  // hidden faces are not drawn
        for (int i = 0; i < one.size(); ++i)
            QVERIFY2(one[i] == many[i], qPrintable(QStringLiteral("buffer %1").arg(i)));
    }

    void pointsOfIsolatedAndHighlightedVertices_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("2.1") << 0;
        QTest::newRow("core") << 2;
    }
    void pointsOfIsolatedAndHighlightedVertices()
    {
        QFETCH(int, mode);
        Fixture f(mode);
        KZ_REQUIRE_GL(f.gl);
        auto quad = kzmesh::quad();
        quad->appendVertex({5, 5, 5});  // slot 4, used by no face
        KZMeshNode *mesh = f.add(std::move(quad));
        for (int v = 0; v < 5; ++v)
            mesh->vertexAt(v)->screen = {10.0f * v, 20.0f, 0.5f};
        // Vertex 1 carries both marks to show that hot wins over selected; vertex 2 shows selected
        // alone.
        mesh->vertexAt(1)->flags = KZVertex::Hot | KZVertex::Selected;
        mesh->vertexAt(2)->flags = KZVertex::Selected;
        KZRendererMesh *mirror = mesh->rendererMesh();
        mirror->updateFaceVisibility();
        mirror->refillScreenPoints();
        KZBufferGroup *points = mirror->pointGroup();
        // The vertex without a face is drawn only by the screen points with culling off. The
        // checks below find it missing with culling on, in refillPoints() and in
        // refillVertexWeightPoints().
        QCOMPARE(drawnIndices(points), (QVector<quint32>{0, 1, 2, 3, 4}));
        // A hot vertex gets a depth 0.01 smaller than its own, here 0.49 in place of 0.5, while
        // the plain vertex 0 keeps 0.5. The status stays 0 for both in this fill.
        QCOMPARE(lineVertex(points, 1), floats({10, 20, 0.5f - 0.01f}) + f.colour(HotVert) + floats({0}));
        QCOMPARE(lineVertex(points, 2).mid(3, 4), f.colour(SelVert));
        QCOMPARE(lineVertex(points, 0), floats({0, 20, 0.5f}) + f.colour(Vert) + floats({0}));

        mesh->setDrawPassMask(0x20);
        mirror->refillScreenPoints();
        QCOMPARE(drawnIndices(points), (QVector<quint32>{0, 1, 2, 3}));

        mesh->setDrawPassMask(0);
        mirror->refillPoints();
        QCOMPARE(drawnIndices(points), (QVector<quint32>{0, 1, 2, 3}));
        const zvm::Vector3 p = mesh->vertexAt(1)->position;
        // In the mesh's own space the position is written unchanged and the highlight goes into
        // the status: 1 for the hot vertex, 0 for the plain vertex 3.
        QCOMPARE(lineVertex(points, 1), floats({p.x, p.y, p.z}) + f.colour(HotVert) + floats({1}));
        QCOMPARE(lineVertex(points, 3).at(7), 0.0f);
        mirror->refillVertexWeightPoints();
        QCOMPARE(drawnIndices(points), (QVector<quint32>{0, 1, 2, 3}));
    }

    // UV view: a selected face's edges lie at depth 0 after (on top of) the others, which lie at
    // -0.1 while the mesh is not selected.
    void uvEdgeLayering_data()
    {
        QTest::addColumn<bool>("meshSelected");
        QTest::addColumn<float>("baseDepth");
        QTest::addColumn<int>("baseColour");
        QTest::newRow("mesh not selected") << false << -0.1f << int(Edge);
        QTest::newRow("mesh selected") << true << 0.0f << int(ActEdge);
    }
    void uvEdgeLayering()
    {
        QFETCH(bool, meshSelected);
        QFETCH(float, baseDepth);
        QFETCH(int, baseColour);
        Fixture f(0);
        KZ_REQUIRE_GL(f.gl);
        KZMeshNode *mesh = f.add(strip());
        mesh->setSelected(meshSelected);
        KZFace *a = mesh->faceAt(0);
        KZFace *b = mesh->faceAt(1);
        b->flags |= KZFace::Selected;
        KZRendererMesh *mirror = mesh->rendererMesh();
        mirror->refillUVEdges();
        KZBufferGroup *group = mirror->uvEdgeGroup();
        // Each face draws its own closed loop in UV space, so the shared edge appears twice: 2
        // faces * 4 sides * 2 indices = 16.
        QCOMPARE(group->drawCount, 16);
        // a is face slot 0, b face slot 1.
        const auto uvVertex = [](int f, int c) { return quint32(KZRendererMesh::uvEdgeVertexNumber(f, c)); };
        for (int c = 0; c < 4; ++c) {
            const QVector<float> va = lineVertex(group, uvVertex(0, c));
            // UV coordinates are drawn at 100 times their size, so face 0, corner 2 with a uv of
            // about (0.2, 0.4) lands near (20, 40).
            QCOMPARE(va.mid(0, 3), floats({a->uvs[c].x * 100, a->uvs[c].y * 100, baseDepth}));
            QCOMPARE(va.mid(3, 4), f.colour(baseColour));
            const QVector<float> vb = lineVertex(group, uvVertex(1, c));
            QCOMPARE(vb.at(2), 0.0f);
            QCOMPARE(vb.mid(3, 4), f.colour(SelUV));
        }
        const QVector<quint32> indices = drawnIndices(group);
        QCOMPARE(indices.mid(0, 2), (QVector<quint32>{uvVertex(0, 0), uvVertex(0, 1)}));
        // The first face's loop takes indices 0 to 7, so the selected face's begins at 8 and ends
        // at 15.
        QCOMPARE(indices.mid(8, 2), (QVector<quint32>{uvVertex(1, 0), uvVertex(1, 1)}));
        QCOMPARE(indices.at(15), uvVertex(1, 0));  // the last side closes the loop

        // Points: only selected, pinned or hot corners.
        mirror->refillUVPoints();
        // Face b is selected at this point, yet no points appear: only the flags of single corners
        // count.
        QCOMPARE(mirror->uvPointGroup()->drawCount, 0);
        a->cornerFlags[2] = KZFace::CornerSelected;
        b->cornerFlags[1] = KZFace::CornerHot | KZFace::CornerSelected;
        mirror->refillUVPoints();
        KZBufferGroup *points = mirror->uvPointGroup();
        QCOMPARE(points->drawCount, 2);
        // The points are packed without gaps in face order, so point 0 is corner 2 of a and point
        // 1 is corner 1 of b, where hot again wins over selected.
        QCOMPARE(lineVertex(points, 0).mid(0, 7), floats({a->uvs[2].x * 100, a->uvs[2].y * 100, 0}) + f.colour(SelVert));
        QCOMPARE(lineVertex(points, 1).mid(3, 4), f.colour(HotVert));
    }
};

KZ_TEST(tst_KZRendererFills)
#include "tst_kzrendererfills.moc"
