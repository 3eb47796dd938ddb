/*
 * Checks how a mesh's render mirror turns mesh elements into GL vertex and index buffers. Tests
 * build a small mesh, run its update, call uploadRenderData, then read the buffers back and
 * compare them float by float with values worked out from the mesh records. The upload clears the
 * rebuild flag, fills the face groups when asked to and creates the edge group; the other groups
 * appear only when their build calls run. The context and renderer are set up before any upload,
 * except in the last test, which runs with neither. Another test exercises the buffer wrapper by
 * itself.
 */
#include "kztest.h"

#include "gltestutil.h"
#include "mesh/kzmeshfixtures.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "render/kzopenglbuffer.h"
#include "render/kzrenderer.h"
#include "render/kzrenderermesh.h"
#include "render/kzvertexformats.h"
#include "rig/kztagnormal.h"
#include "scene/kzsettings.h"

#include <QColor>

#include <memory>

using namespace gltest;

namespace {

// Seven vertex slots (slot 7 empty) and five faces:
//   f0 quad (0, 1, 2, 3)  shader 3
//   f1 triangle (3, 2, 5) shader -2
//   f2 line (4, 6)        shader 0   (no triangle)
//   f3 triangle (3, 5, 4) shader 0, hidden
//   f4 triangle (4, 5, 6) shader 3
// so the face groups are -2: f1 (3 vertices), 0: f2, f3 (3), 3: f0, f4 (9).
std::unique_ptr<KZMeshNode> mixedMesh()
{
    auto mesh = std::make_unique<KZMeshNode>();
    const zvm::Vector3 points[] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0},
                                   {2, 0, 0}, {2, 1, 0}, {3, 0, 0}, {9, 9, 9}};
    // Eight points are appended and the last is freed below. Its slot still counts, so the point
    // group later holds eight entries rather than seven.
    for (const zvm::Vector3 &p : points)
        mesh->appendVertex(p);
    kzmesh::addFace(*mesh, {0, 1, 2, 3});
    kzmesh::addFace(*mesh, {3, 2, 5});
    kzmesh::addFace(*mesh, {4, 6});
    kzmesh::addFace(*mesh, {3, 5, 4});
    kzmesh::addFace(*mesh, {4, 5, 6});
    const int shaders[] = {3, -2, 0, 0, 3};
    for (int f = 0; f < 5; ++f) {
        KZFace *face = mesh->faceAt(f);
        face->shaderIndex = shaders[f];
        for (int c = 0; c < 4; ++c) {
            // Red varies with the face, green and alpha with the corner, so data taken from the
            // wrong face or corner shows up in the comparison. Face 4, corner 2 gets (0.4, 0.4,
            // 0.5, 0.8) and uv (0.5, 0.4).
            face->colors[c] = {0.1f * f, 0.2f + 0.1f * c, 0.5f, 1.0f - 0.1f * c};
            face->uvs[c] = {0.25f * c, 0.1f * f};
        }
    }
    mesh->faceAt(3)->flags |= KZFace::Hidden;
    mesh->freeVertexSlot(7);
    // Runs after the shader indices, flags and freed slot are set, so the update sees the finished
    // mesh. It leaves RenderRebuild raised, which the first test relies on.
    mesh->update(mesh->dirty());
    return mesh;
}

// The 13 floats of one emitted face vertex, as the mirror must have written them.
QVector<float> expectedFaceVertex(const KZMeshNode &mesh, const KZFace *face, int corner)
{
    const zvm::Vector3 p = mesh.vertexAt(face->vertexIndices[corner])->position;
    const zvm::Vector3 &n = face->normals[corner];
    const zvm::Vector4 &c = face->colors[corner];
    const zvm::Vector2 &uv = face->uvs[corner];
    // Position 3, normal 3, colour 4, uv 2 and a closing zero make 13 floats, or 52 bytes. A
    // triangle of three such vertices takes the 156 bytes used in the size checks.
    return {p.x, p.y, p.z, n.x, n.y, n.z, c.x, c.y, c.z, c.w, uv.x, uv.y, 0.0f};
}

} // namespace

class tst_KZRendererMesh : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test takes a slot ending in _data as a data provider and does not run it as a test. The
    // tests that run per mode forward to this one from a provider of their own name.
    void modes_data() { addModeRows(); }

    void faceGroupsFollowShaderOrderAndLayout_data() { modes_data(); }
    void faceGroupsFollowShaderOrderAndLayout()
    {
        QFETCH(int, mode);
        // Context, renderer and mesh are declared in this order because locals are destroyed in
        // reverse: the mesh and its buffers go first, while the renderer and context still exist.
        GLContext gl(mode);
        KZ_REQUIRE_GL(gl);
        KZRenderer renderer;
        auto mesh = mixedMesh();
        QVERIFY(mesh->changed() & KZMeshNode::RenderRebuild);
        // Set beforehand so that the check below proves the upload resets it; without this line a
        // flag that simply started false would pass too.
        mesh->rendererMesh()->setOutlineFilled(true);
        mesh->uploadRenderData(true);
        QCOMPARE(mesh->changed() & KZMeshNode::RenderRebuild, 0u);

        KZRendererMesh *mirror = mesh->rendererMesh();
        QVERIFY(!mirror->outlineFilled());
        QCOMPARE(mirror->faceGroupCount(), 3);
        // Keys come out in ascending order, and group k belongs to the k-th key. The loops below
        // depend on this to pair faceGroup(k) with faceLists().at(k).
        QCOMPARE(mirror->shaderGroup().keys(), (QList<qint32>{-2, 0, 3}));
        const QVector<QVector<int>> lists = {{1}, {2, 3}, {0, 4}};
        // The line f2 is listed in group 1 but adds no triangle, so that group counts 1. Group 2
        // has two from the quad and one from f4.
        const QVector<int> triangles = {1, 1, 3};
        for (int k = 0; k < 3; ++k) {
            QVector<int> faces;
            for (const KZFace *face : mirror->faceLists().at(k))
                faces << face->index;
            QCOMPARE(faces, lists.at(k));

            KZBufferGroup *group = mirror->faceGroup(k);
            QCOMPARE(group->mesh, mesh.get());
            QCOMPARE(readBuffer(group->vertexBuffer.get()).size(), triangles.at(k) * 156);
            QCOMPARE(readBuffer(group->indexBuffer.get()).size(), triangles.at(k) * 12);
            QVector<quint32> sequence;
            for (int i = 0; i < 3 * triangles.at(k); ++i)
                sequence << quint32(i);
            // Indices merely count upwards: corners are written out per triangle and not shared,
            // so a quad takes six vertices instead of four.
            QCOMPARE(readArray<quint32>(group->indexBuffer.get()), sequence);
            QCOMPARE(group->vertexTable.size(), 3 * triangles.at(k));
        }

        // Every emitted vertex holds its corner's data; a quad's second triangle is (2, 3, 0).
        const int corners[6] = {0, 1, 2, 2, 3, 0};
        for (int k = 0; k < 3; ++k) {
            const QVector<float> data = readArray<float>(mirror->faceGroup(k)->vertexBuffer.get());
            for (const KZFace *face : mirror->faceLists().at(k)) {
                const int emitted = face->cornerCount == 4 ? 6 : face->cornerCount == 3 ? 3 : 0;
                for (int s = 0; s < 6; ++s) {
                    if (s >= emitted) {
                        // Emission slots a face does not fill answer -1: slots 3 to 5 of a
                        // triangle, and all six of the line f2.
                        QCOMPARE(mirror->faceVertexNumber(face, s), -1);
                        continue;
                    }
                    const int number = mirror->faceVertexNumber(face, s);
                    QVERIFY(number >= 0);
                    QCOMPARE(data.mid(13 * number, 13), expectedFaceVertex(*mesh, face, corners[s]));
                    // The table leads from an emitted vertex back to its mesh vertex, so the
                    // quad's corners 0 and 2 each appear there twice.
                    QCOMPARE(mirror->faceGroup(k)->vertexTable.at(number),
                             mesh->vertexAt(face->vertexIndices[corners[s]]));
                }
            }
        }
        // The hidden triangle is emitted like any other.
        QCOMPARE(mirror->faceVertexNumber(mesh->faceAt(3), 0), 0);
        // Slot 3 of the quad starts its second triangle and is number 3, although it repeats
        // corner 2. The quad fills numbers 0 to 5, so f4, next in the same group, begins at 6.
        QCOMPARE(mirror->faceVertexNumber(mesh->faceAt(0), 3), 3);
        QCOMPARE(mirror->faceVertexNumber(mesh->faceAt(4), 0), 6);

        // The edge group exists, created but not built; the other groups wait for their builds.
        KZBufferGroup *edges = mirror->edgeGroup();
        QVERIFY(edges && edges->vertexBuffer->isCreated() && edges->indexBuffer->isCreated());
        QVERIFY(!edges->built);
        QVERIFY(!mirror->pointGroup() && !mirror->uvEdgeGroup() && !mirror->uvPointGroup() && !mirror->normalGroup());
    }

    void secondaryGroupsHaveTheirLayout_data() { modes_data(); }
    void secondaryGroupsHaveTheirLayout()
    {
        QFETCH(int, mode);
        KZSettings settings;
        // Display colour 7 is the one expected on both edges and normals below. It is set before
        // the groups are built, and its values are unequal so that swapped channels would fail.
        settings.setDisplayColor(7, QColor(10, 20, 30, 255));
        GLContext gl(mode);
        KZ_REQUIRE_GL(gl);
        KZRenderer renderer;
        auto mesh = mixedMesh();
        mesh->uploadRenderData(true);
        KZRendererMesh *mirror = mesh->rendererMesh();

        // Edges: lower then higher vertex, in the edge colour, status 0.
        mirror->buildEdgeGroup();
        KZBufferGroup *edges = mirror->edgeGroup();
        QVERIFY(edges->built);
        const int edgeCount = mesh->edgeCount();
        // The quad gives 4 edges, f1 adds 2-5 and 5-3, f2 adds 4-6, f3 adds 5-4 and 4-3, and f4
        // adds only 5-6, since edges shared between faces count once.
        QCOMPARE(edgeCount, 10);
        QCOMPARE(edges->drawCount, 2 * edgeCount);
        // Two vertices per edge, each of 8 floats (position, colour, status), so 32 bytes a vertex
        // and 640 bytes for the ten edges.
        QCOMPARE(readBuffer(edges->vertexBuffer.get()).size(), 2 * edgeCount * 32);
        QCOMPARE(readBuffer(edges->indexBuffer.get()).size(), 2 * edgeCount * 4);
        const QVector<float> edgeData = readArray<float>(edges->vertexBuffer.get());
        const float r = 10 / 255.0f, g = 20 / 255.0f, b = 30 / 255.0f;
        QSet<int> numbers;
        for (const KZEdge *edge : mesh->edges()) {
            const quint32 ends[2] = {edge->lower, edge->higher};
            for (int e = 0; e < 2; ++e) {
                const int number = mirror->edgeVertexNumber(edge, e);
                numbers << number;
                const zvm::Vector3 p = mesh->vertexAt(int(ends[e]))->position;
                QCOMPARE(edgeData.mid(8 * number, 8), floats({p.x, p.y, p.z, r, g, b, 1, 0}));
                QCOMPARE(edges->vertexTable.at(number), mesh->vertexAt(int(ends[e])));
            }
            QCOMPARE(mirror->edgeVertexNumber(edge, 1), mirror->edgeVertexNumber(edge, 0) + 1);
        }
        // Twenty distinct numbers show that no two edge ends share a vertex, even where edges meet
        // at the same mesh vertex.
        QCOMPARE(numbers.size(), 2 * edgeCount);

        // Points: one per slot, the empty slot included; index i is i.
        mirror->buildPointGroup();
        KZBufferGroup *points = mirror->pointGroup();
        QCOMPARE(points->drawCount, 8);
        const QVector<float> pointData = readArray<float>(points->vertexBuffer.get());
        QCOMPARE(pointData.size(), 8 * 8);
        QCOMPARE(pointData.mid(8 * 5, 7), floats({2, 1, 0, 1.0f, 0.6f, 0.0f, 1}));
        // The freed slot keeps its place as an opaque black point at the origin, not at its old
        // position (9, 9, 9), so a point's index stays equal to its vertex slot. Only 7 of the 8
        // floats are compared.
        QCOMPARE(pointData.mid(8 * 7, 7), floats({0, 0, 0, 0, 0, 0, 1}));
        QCOMPARE(readArray<quint32>(points->indexBuffer.get()), (QVector<quint32>{0, 1, 2, 3, 4, 5, 6, 7}));

        // UV groups: 4 vertices and 8 indices per face slot, nothing to draw until filled.
        mirror->buildUVEdgeGroup();
        mirror->buildUVPointGroup();
        for (KZBufferGroup *group : {mirror->uvEdgeGroup(), mirror->uvPointGroup()}) {
            QVERIFY(group->built);
            QCOMPARE(group->drawCount, 0);
            // Space is reserved for all five face slots at full quad size, 4 vertices of 32 bytes
            // and 8 indices of 4 bytes, even for the triangles and the line.
            QCOMPARE(readBuffer(group->vertexBuffer.get()).size(), 5 * 128);
            QCOMPARE(readBuffer(group->indexBuffer.get()).size(), 5 * 32);
        }

        // Normals need a normal tag.
        mirror->buildNormalGroup();
        QVERIFY(!mirror->normalGroup());
        auto *tag = new KZTagNormal;
        mesh->appendTag(tag);
        mirror->buildNormalGroup();
        KZBufferGroup *normals = mirror->normalGroup();
        QVERIFY(normals->built);
        // Each corner of a face gives a base and a tip vertex, 26 in all. The two-cornered f2 adds
        // none, while the hidden f3 counts.
        QCOMPARE(normals->drawCount, 2 * (4 + 3 + 3 + 3));
        const QVector<float> normalData = readArray<float>(normals->vertexBuffer.get());
        const KZFace *quad = mesh->faceAt(0);
        const zvm::Vector3 p = mesh->vertexAt(quad->vertexIndices[1])->position;
        const zvm::Vector3 tip = p + quad->normals[1] * 5.0f;
        // Corner 1 of face 0 is the second pair, so its base is vertex 2 and its tip vertex 3.
        // Reading 16 floats from offset 16 covers both.
        QCOMPARE(normalData.mid(8 * 2, 16), floats({p.x, p.y, p.z, r, g, b, 1, 0, tip.x, tip.y, tip.z, r, g, b, 1, 0}));
    }

    void meshWithoutFacesKeepsTheOtherGroups()
    {
        GLContext gl(0);
        KZ_REQUIRE_GL(gl);
        KZRenderer renderer;
        KZMeshNode mesh;
        mesh.appendVertex({1, 2, 3});
        mesh.update(mesh.dirty());
        mesh.uploadRenderData(true);
        KZRendererMesh *mirror = mesh.rendererMesh();
        // With no faces there are no face groups at all, yet the edge group is still created and
        // the point group can be built from the lone vertex.
        QCOMPARE(mirror->faceGroupCount(), 0);
        QVERIFY(mirror->edgeGroup());
        mirror->buildPointGroup();
        QCOMPARE(readArray<float>(mirror->pointGroup()->vertexBuffer.get()).mid(0, 3), floats({1, 2, 3}));
    }

    void rebuildFollowsTheElementSet()
    {
        GLContext gl(2);
        KZ_REQUIRE_GL(gl);
        KZRenderer renderer;
        auto mesh = kzmesh::quad();
        mesh->update(mesh->dirty());
        mesh->uploadRenderData(true);
        QCOMPARE(readBuffer(mesh->rendererMesh()->faceGroup(0)->vertexBuffer.get()).size(), 2 * 156);

        mesh->appendVertex({2, 0, 0});
        kzmesh::addFace(*mesh, {3, 2, 4});
        mesh->setDirty(KZMeshNode::DirtyAll);
        mesh->update(mesh->dirty());
        QVERIFY(mesh->changed() & KZMeshNode::RenderRebuild);
        mesh->uploadRenderData(true);
        // The added triangle raises the buffer from 312 to 468 bytes, which shows that the rebuild
        // resized the store instead of refilling the old one.
        QCOMPARE(readBuffer(mesh->rendererMesh()->faceGroup(0)->vertexBuffer.get()).size(), 3 * 156);

        // Without fill the face buffers stay empty until the next rebuild.
        mesh->uploadRenderData(false);
        QCOMPARE(mesh->rendererMesh()->faceGroupCount(), 1);
        QCOMPARE(readBuffer(mesh->rendererMesh()->faceGroup(0)->vertexBuffer.get()).size(), 0);
    }

    // Stores allocated without data start zeroed, take mapped writes and are replaced whole by a
    // second allocation, small ones and large ones alike (a large one may live in memory of the
    // wrapper under a software rasteriser).
    void allocatedStoresStartZeroedAndTakeWrites_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("small, then smaller") << 4096 << 1024;
        // Addition binds tighter than the streaming operator, so this column receives 6291468
        // bytes. Sizes must stay multiples of 4, because the test fills and compares whole 32-bit
        // words.
        QTest::newRow("small, then large") << 4096 << (6 << 20) + 12;
        QTest::newRow("large, then large") << (6 << 20) + 12 << (5 << 20);
        QTest::newRow("large, then small") << (5 << 20) << 2048;
    }
    void allocatedStoresStartZeroedAndTakeWrites()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        GLContext gl(2);
        KZ_REQUIRE_GL(gl);
        KZOpenGLBuffer buffer(QOpenGLBuffer::VertexBuffer);
        // Both sizes go through the same buffer object, so the second pass allocates over a store
        // still full of the first pass's pattern. The zero count then fails if any of it survives.
        for (const int bytes : {first, second}) {
            QVERIFY(buffer.createAndAllocate(nullptr, bytes));
            QByteArray stored = readBuffer(&buffer);
            QCOMPARE(stored.size(), bytes);
            QCOMPARE(stored.count('\0'), bytes);
            QVERIFY(buffer.bind());
            auto *out = static_cast<quint32 *>(buffer.map(QOpenGLBuffer::WriteOnly));
            QVERIFY(out);
            // The multiplier is odd, so the products modulo 2^32 differ for each i, and a shifted
            // or repeated stretch of data cannot match. Word 0 stays zero.
            for (int i = 0; i < bytes / 4; ++i)
                out[i] = quint32(i) * 2654435761u;
            QVERIFY(buffer.unmap());
            buffer.release();
            stored = readBuffer(&buffer);
            QCOMPARE(stored.size(), bytes);
            const auto *back = reinterpret_cast<const quint32 *>(stored.constData());
            bool same = true;
            // Folding the result into one flag avoids a test macro call per word, which for the
            // largest size would be over 1.5 million.
            for (int i = 0; i < bytes / 4; ++i)
                same = same && back[i] == quint32(i) * 2654435761u;
            QVERIFY(same);
        }
        buffer.destroy();
    }

    void withoutRendererNothingTouchesGL()
    {
        // These two checks guard the premise: a renderer or current context left behind by an
        // earlier test would make the rest meaningless.
        QVERIFY(!KZRenderer::instance());
        QVERIFY(!QOpenGLContext::currentContext());
        auto mesh = kzmesh::cube();
        mesh->update(mesh->dirty());
        mesh->uploadRenderData(true);
        // The rebuild request is used up even though nothing can be created, so the flag alone
        // does not prove that any buffers exist.
        QCOMPARE(mesh->changed() & KZMeshNode::RenderRebuild, 0u);
        QCOMPARE(mesh->rendererMesh()->faceGroupCount(), 0);
        QVERIFY(!mesh->rendererMesh()->edgeGroup());
        mesh.reset();  // no context, no renderer: no GL call
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a source file,
// not in a header.
KZ_TEST(tst_KZRendererMesh)
#include "tst_kzrenderermesh.moc"
