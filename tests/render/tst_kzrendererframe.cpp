#include "kztest.h"

#include "gltestutil.h"
#include "kzmessagecatcher.h"
#include "kzscenefixture.h"
#include "app/kzallocationcheck.h"
#include "mesh/kzmeshfixtures.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "modifiers/kzmodclonernode.h"
#include "modifiers/kzmodifiernode.h"
#include "primitives/kzprimitivenode.h"
#include "render/kzrenderer.h"
#include "render/kzrenderermesh.h"
#include "scene/kzcameranode.h"
#include "scene/kzenvironment.h"
#include "scene/kznodetype.h"
#include "scene/kzsolution.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

using namespace gltest;

namespace {

using Meshes = QVector<KZMeshNode *>;

// A modifier with a result mesh that counts its hooks and notes whether any ran off the GUI
// thread.
class CountingModifier : public KZModifierNode
{
public:
    // Links both directions: the modifier knows its input, and the source lists the modifier in
    // its stack, which makes it a feeding mesh for the renderer. The result mesh names this node
    // as its owner.
    explicit CountingModifier(KZMeshNode *source)
        : m_result(kzmesh::quad())
    {
        setNodeType(N_MODSYM);
        setVisible(true);
        m_result->setOwner(this);
        setInput(source, nullptr);
        setLast(true);
        source->appendModifierStackEntry({true, this});
    }
    KZMeshNode *outputMesh() const override { return m_result.get(); }
    KZMeshNode *result() const { return m_result.get(); }

    // Reports a change each time, so a rebuild follows whenever modify() is called. The copying
    // hooks below return false and report none.
    bool modify() override { note(); ++modifies; return true; }
    void rebuild() override { note(); ++rebuilds; }
    void copyFaceFlags() override { note(); }
    bool copyNormals() override { note(); return false; }
    bool weightsChanged() override { note(); return false; }
    bool copyVertexAttributes() override { note(); return false; }
    bool copyUVs() override { note(); return false; }
    bool copyBoneWeights() override { note(); ++boneWeightCopies; return false; }
    void invalidate() override { note(); }
    void ownedMeshChanged(KZMeshNode *) override { note(); }

    // Plain integers are enough as long as the hooks stay on one thread, which is what
    // offGuiThread checks.
    int modifies = 0;
    int rebuilds = 0;
    int boneWeightCopies = 0;
    // Atomic because a hook that strays would set it from a worker thread while the test's thread
    // may read it. It is only ever raised, so one stray call in any frame is remembered until the
    // end of the test.
    std::atomic<bool> offGuiThread{false};

private:
    void note()
    {
        // The application object lives in the GUI thread, so its thread() is the one to compare
        // with.
        if (QThread::currentThread() != qApp->thread())
            offGuiThread = true;
    }
    std::unique_ptr<KZMeshNode> m_result;
};

// A visible primitive with a fixed triangle as its result. The owner set on the mesh is what ties
// the result back to a primitive node.
class ResultPrimitive : public KZPrimitiveNode
{
public:
    ResultPrimitive() : m_result(kzmesh::triangle())
    {
        setNodeType(N_PRIMITIVE);
        setVisible(true);
        m_result->setOwner(this);
    }
    KZMeshNode *outputMesh() const override { return m_result.get(); }

private:
    std::unique_ptr<KZMeshNode> m_result;
};

// Size and rotation are set before updateMatrices(), so the matrices include both. Two calls with
// the same yaw give different camera objects with equal matrices, which
// anotherCameraRefillsEverythingAndProjectsByMatrix relies on.
std::unique_ptr<KZCameraNode> camera(float yaw = 30.0f)
{
    auto c = std::make_unique<KZCameraNode>(KZCameraNode::Perspective);
    c->setViewportSize(200, 100);
    c->setRotation({-20.0f, yaw, 0.0f});
    c->updateMatrices();
    return c;
}

// Keeps the order of the list, so comparing names also checks the order in which the report lists
// the meshes.
QStringList names(const Meshes &meshes)
{
    QStringList out;
    for (const KZMeshNode *mesh : meshes)
        out << mesh->name();
    return out;
}

std::unique_ptr<KZMeshNode> named(std::unique_ptr<KZMeshNode> mesh, const QString &name)
{
    mesh->setName(name);
    return mesh;
}

// Prepares and ends one frame; the report of that frame stays readable.
void frame(KZRenderer &renderer, KZCameraNode *cam, const KZFrameMeshes &meshes)
{
    // Both calls get the same lists. endFrame() clears the change bits, so a test that wants to
    // read changed() makes the two calls itself and looks in between.
    renderer.prepareFrame(cam, meshes);
    renderer.endFrame(meshes);
}

} // namespace

class tst_KZRendererFrame : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<GLContext> m_gl;
    std::unique_ptr<KZRenderer> m_renderer;
    std::unique_ptr<KZSolution> m_solution;

private slots:
    void init()
    {
        // Mode 2 is the core profile context. The renderer is made only once a context is there,
        // and the solution after it.
        m_gl = std::make_unique<GLContext>(2);
        KZ_REQUIRE_GL(*m_gl);
        m_renderer = std::make_unique<KZRenderer>();
        m_solution = std::make_unique<KZSolution>(nullptr);
    }
    void cleanup()
    {
        // Released in the reverse order of creation, so the renderer goes while its context still
        // exists. The meshes of a test are its locals and are already gone by now, also with the
        // context in place.
        m_solution.reset();
        m_renderer.reset();
        m_gl.reset();
    }

    void exactlyTheChangedMeshesAreUpdatedProjectedAndRebuilt()
    {
        auto a = named(kzmesh::quad(), QStringLiteral("a"));
        auto b = named(kzmesh::cube(), QStringLiteral("b"));
        // The first list holds the user's meshes, the second the meshes to draw. They are equal
        // here because no modifier or primitive adds a result.
        const KZFrameMeshes meshes{{a.get(), b.get()}, {a.get(), b.get()}};
        auto cam = camera();

        // New meshes: everything once, in parallel; the mirrors are built and filled.
        m_renderer->prepareFrame(cam.get(), meshes);
        QVERIFY(m_renderer->isFrameInProgress());
        QVERIFY(m_renderer->viewChanged());
        // A reference to the renderer's own report, which each prepareFrame() fills anew. The
        // later checks through it therefore see the latest frame, not this one.
        const KZFrameReport &report = m_renderer->lastFrameReport();
        QCOMPARE(names(report.parallelUpdates), (QStringList{"a", "b"}));
        QCOMPARE(names(report.projections), (QStringList{"a", "b"}));
        QCOMPARE(names(report.rebuilds), (QStringList{"a", "b"}));
        QVERIFY(report.guiUpdates.isEmpty() && report.lateUpdates.isEmpty());
        QCOMPARE(b->rendererMesh()->faceGroupCount(), 1);
        // The cube has 12 triangles of 3 vertices, each vertex 52 bytes: 12 * 52 * 3 = 1872 bytes.
        // Corners are not shared between triangles.
        QCOMPARE(readBuffer(b->rendererMesh()->faceGroup(0)->vertexBuffer.get()).size(), 12 * 52 * 3);
        const zvm::Vector3 expected = cam->project(a->vertexPosition(2));
        QVERIFY(std::fabs(a->vertexAt(2)->screen.x - expected.x) < 1e-3f);
        QVERIFY(std::fabs(a->vertexAt(2)->screen.y - expected.y) < 1e-3f);
        m_renderer->endFrame(meshes);
        QVERIFY(!m_renderer->isFrameInProgress());
        // The mirrors have taken in the changes, so both meshes leave the frame with no bits set.
        // The still frame below depends on this.
        QCOMPARE(a->changed(), 0u);
        QCOMPARE(b->changed(), 0u);

        // A still view over unchanged meshes: nothing at all.
        frame(*m_renderer, cam.get(), meshes);
        QVERIFY(!m_renderer->viewChanged());
        QVERIFY(report.parallelUpdates.isEmpty() && report.projections.isEmpty() && report.rebuilds.isEmpty());

        // A moved vertex: that mesh only, updated and projected, not rebuilt.
        a->setVertexPosition(1, {0, 2, 0});
        // Marks only the geometry as changed, which leads to an update and a projection while the
        // buffers keep their size.
        a->setDirty(KZMeshNode::DirtyGeometry);
        m_renderer->prepareFrame(cam.get(), meshes);
        QCOMPARE(names(report.parallelUpdates), QStringList{"a"});
        QCOMPARE(names(report.projections), QStringList{"a"});
        QVERIFY(report.rebuilds.isEmpty());
        // Read before endFrame() clears it. The equality also shows that no other change bit came
        // along with the move.
        QCOMPARE(a->changed(), quint32(KZMeshNode::RenderVertexData));
        m_renderer->endFrame(meshes);

        // A selection change: refill of the selection, no projection beyond the changed mesh.
        b->setVertexFlags(0, KZVertex::Selected);
        // No setDirty() was called this time: setting the flags through the mesh is enough to have
        // it updated.
        m_renderer->prepareFrame(cam.get(), meshes);
        QVERIFY(b->changed() & KZMeshNode::RenderSelection);
        QCOMPARE(names(report.parallelUpdates), QStringList{"b"});
        QCOMPARE(names(report.projections), QStringList{"b"});
        m_renderer->endFrame(meshes);

        // New elements: rebuilt.
        a->appendVertex({2, 0, 0});
        // The new triangle uses two existing vertices and the appended vertex 4, so both the
        // vertex and the face count grow and the buffers no longer fit.
        kzmesh::addFace(*a, {3, 2, 4});
        a->setDirty(KZMeshNode::DirtyAll);
        frame(*m_renderer, cam.get(), meshes);
        QCOMPARE(names(report.rebuilds), QStringList{"a"});
        // The quad's two triangles and the new one make 3 triangles * 3 vertices * 52 bytes = 468.
        QCOMPARE(readBuffer(a->rendererMesh()->faceGroup(0)->vertexBuffer.get()).size(), 3 * 3 * 52);
    }

    void anotherCameraRefillsEverythingAndProjectsByMatrix()
    {
        auto plain = named(kzmesh::quad(), QStringLiteral("plain"));
        auto source = named(kzmesh::grid(2), QStringLiteral("source"));
        CountingModifier modifier(source.get());
        modifier.result()->setName(QStringLiteral("result"));
        // The modifier's result is drawn but is not a user mesh, so it appears in the second list
        // only.
        const KZFrameMeshes meshes{{plain.get(), source.get()}, {plain.get(), source.get(), modifier.result()}};
        auto first = camera(30);
        auto sameView = camera(30);
        auto otherView = camera(60);
        frame(*m_renderer, first.get(), meshes);
        // The second frame lets everything settle, so what the next frame reports comes from the
        // change of camera alone.
        frame(*m_renderer, first.get(), meshes);

        // Another camera with the same matrix: every drawn mesh gets 0x3; the meshes that feed no
        // modifier are projected for it, the feeding one is not.
        m_renderer->prepareFrame(sameView.get(), meshes);
        // The view counts as changed because the camera object is another one, even though its
        // matrix is equal.
        QVERIFY(m_renderer->viewChanged());
        for (KZMeshNode *mesh : meshes.drawnMeshes)
            QCOMPARE(mesh->changed() & 0x3u, 0x3u);
        QCOMPARE(names(m_renderer->lastFrameReport().projections), (QStringList{"plain", "result"}));
        m_renderer->endFrame(meshes);

        // A different matrix: every visible mesh is projected.
        frame(*m_renderer, otherView.get(), meshes);
        QCOMPARE(names(m_renderer->lastFrameReport().projections), (QStringList{"plain", "source", "result"}));

        // After resetViewMatrix the same camera and matrix count as changed again.
        frame(*m_renderer, otherView.get(), meshes);
        // Shows that the view has settled again, so the three projections after the reset can come
        // only from resetViewMatrix().
        QVERIFY(m_renderer->lastFrameReport().projections.isEmpty());
        m_renderer->resetViewMatrix();
        frame(*m_renderer, otherView.get(), meshes);
        QCOMPARE(m_renderer->lastFrameReport().projections.size(), 3);
    }

    void meshesFeedingModifiersUpdateOnTheGuiThread()
    {
        // Two meshes feed one modifier: whatever their bits, their updates (and so every
        // modifier notification) stay on the GUI thread; only the others go to the map.
        auto left = named(kzmesh::grid(3), QStringLiteral("left"));
        auto right = named(kzmesh::grid(3), QStringLiteral("right"));
        auto other = named(kzmesh::grid(3), QStringLiteral("other"));
        CountingModifier shared(left.get());
        shared.result()->setName(QStringLiteral("result"));
        // The constructor entered the modifier only in left's stack. This entry makes right a
        // feeding mesh too, though the modifier's input is still left.
        right->appendModifierStackEntry({true, &shared});
        const KZFrameMeshes meshes{{left.get(), right.get(), other.get()},
                                   {left.get(), right.get(), other.get(), shared.result()}};
        auto cam = camera();

        frame(*m_renderer, cam.get(), meshes);  // first frame: everything new

        // Moved vertices: the feeding meshes are updated and projected before the map and their
        // modifier rebuilt (modify reports a change, so the rebuild follows); the other mesh is
        // updated and projected by the maps.
        const int rebuilds = shared.rebuilds;
        // All three get the same change, so the different treatment in the report comes only from
        // feeding a modifier or not.
        for (KZMeshNode *mesh : {left.get(), right.get(), other.get()}) {
            mesh->setVertexPosition(0, {0.5f, 0.5f, 1.0f});
            mesh->setDirty(KZMeshNode::DirtyGeometry);
        }
        m_renderer->prepareFrame(cam.get(), meshes);
        const KZFrameReport &report = m_renderer->lastFrameReport();
        QCOMPARE(names(report.guiUpdates), (QStringList{"left", "right"}));
        QCOMPARE(names(report.parallelUpdates), QStringList{"other"});
        QCOMPARE(names(report.projections), (QStringList{"left", "right", "other"}));
        // One rebuild for each feeding mesh: the modifier is notified by left and by right
        // separately, and the two are not merged into one.
        QCOMPARE(shared.rebuilds, rebuilds + 2);
        m_renderer->endFrame(meshes);

        // Selection bits only: still on the GUI thread, neither projected nor rebuilt.
        const int modifies = shared.modifies;
        left->setVertexFlags(0, KZVertex::Selected);
        right->setFaceFlags(0, KZFace::Selected);
        other->setVertexFlags(0, KZVertex::Selected);
        m_renderer->prepareFrame(cam.get(), meshes);
        QCOMPARE(names(report.guiUpdates), (QStringList{"left", "right"}));
        QCOMPARE(names(report.parallelUpdates), QStringList{"other"});
        // A mesh in the parallel map is projected with its update even when only its selection
        // changed; the feeding meshes are projected only when they need it.
        QCOMPARE(names(report.projections), QStringList{"other"});
        // A selection change does not run the modifier: modify() was not called, so no rebuild
        // could follow from it.
        QCOMPARE(shared.modifies, modifies);
        m_renderer->endFrame(meshes);

        // Checked at the end so that it covers the hooks called in all three frames.
        QVERIFY(!shared.offGuiThread);
    }

    void hiddenMeshesAreLeftToTheGuiThread()
    {
        auto shown = named(kzmesh::quad(), QStringLiteral("shown"));
        auto hidden = named(kzmesh::quad(), QStringLiteral("hidden"));
        CountingModifier modifier(hidden.get());
        hidden->setVisible(false);
        // Works off the bits a new mesh starts with, so that only the geometry bit and the pending
        // change set next are left for the frame to handle.
        hidden->update(hidden->dirty());
        hidden->setDirty(KZMeshNode::DirtyGeometry);
        hidden->addPendingChange(KZMeshNode::PendingBoneWeights);
        const KZFrameMeshes meshes{{shown.get(), hidden.get()}, {shown.get(), hidden.get()}};
        auto cam = camera();

        m_renderer->prepareFrame(cam.get(), meshes);
        const KZFrameReport &report = m_renderer->lastFrameReport();
        QCOMPARE(hidden->pendingChange(), 0u);  // flushed although hidden
        // The pending change reached the modifier exactly once, so a hidden source still passes
        // its bone weights on.
        QCOMPARE(modifier.boneWeightCopies, 1);
        QCOMPARE(names(report.parallelUpdates), QStringList{"shown"});
        QCOMPARE(names(report.projections), QStringList{"shown"});
        // A hidden mesh is kept out of the parallel map and the projections but is still updated,
        // later in the frame. Its dirty bits are therefore gone at the end, and its draw mask is
        // 0.
        QCOMPARE(names(report.lateUpdates), QStringList{"hidden"});
        QCOMPARE(hidden->drawPassMask(), 0u);
        QCOMPARE(hidden->dirty(), 0u);
        m_renderer->endFrame(meshes);
    }

    void drawFlags_data()
    {
        QTest::addColumn<QString>("kind");  // "user", "feeding", "primitive", "result", "intermediate"
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("front");
        QTest::addColumn<bool>("cullingCurrentOnly");
        QTest::addColumn<bool>("unselectedElements");
        QTest::addColumn<bool>("sourceCurrent");
        QTest::addColumn<quint32>("flags");
        // The flags column is the whole expected mask apart from bit 0x400, so an extra bit fails
        // a row just as a missing one does.
        QTest::newRow("plain mesh: faces") << "user" << false << false << true << false << false << 0x04u;
        QTest::newRow("selected mesh: points and edges") << "user" << true << false << true << false << false << 0x4Fu;
        QTest::newRow("unselected elements filter") << "user" << false << false << true << true << false << 0x4Fu;
        QTest::newRow("front, culling all") << "user" << false << true << false << false << false << 0x24u;
        // With culling limited to the current mesh, one that is not emphasised gets 0x200 where
        // the row above has 0x20, the bit that makes the fills cull.
        QTest::newRow("front, culling current only, not emphasised") << "user" << false << true << true << false << false << 0x204u;
        // An emphasised mesh is culled as usual: the mask is the selected mesh's 0x4F with 0x20
        // added.
        QTest::newRow("front, culling current only, emphasised") << "user" << true << true << true << false << false << 0x6Fu;
        QTest::newRow("feeding mesh") << "feeding" << false << false << true << false << false << 0x14u;
        QTest::newRow("primitive result, selected") << "primitive" << true << false << true << false << false << 0x06u;
        QTest::newRow("last modifier result") << "result" << true << false << true << false << false << 0x04u;
        QTest::newRow("result of the current source, front") << "result" << false << true << true << false << true << 0x2AEu;
        QTest::newRow("intermediate modifier result") << "intermediate" << true << false << true << false << false << 0x14u;
    }
    void drawFlags()
    {
        QFETCH(QString, kind);
        QFETCH(bool, selected);
        QFETCH(bool, front);
        QFETCH(bool, cullingCurrentOnly);
        QFETCH(bool, unselectedElements);
        QFETCH(bool, sourceCurrent);
        QFETCH(quint32, flags);

        auto source = kzmesh::quad();
        CountingModifier first(source.get());
        CountingModifier last(source.get());
        // The constructor marks each modifier as last, so the first one has to give that up to
        // become the intermediate one in the chain source, first, last.
        first.setNextModifier(&last);
        first.setLast(false);
        ResultPrimitive primitive;
        KZMeshNode *mesh = source.get();
        // Without its stack the source feeds nothing and counts as an ordinary mesh. The "feeding"
        // kind matches no branch and keeps both the source and its stack.
        if (kind == QLatin1String("user"))
            source->clearModifierStack();
        else if (kind == QLatin1String("primitive"))
            mesh = primitive.outputMesh();
        else if (kind == QLatin1String("result"))
            mesh = last.result();
        else if (kind == QLatin1String("intermediate"))
            mesh = first.result();
        // The selection goes on the mesh and on all producers alike, so the row's value holds
        // whether the renderer asks the result or the node that owns it.
        mesh->setSelected(selected);
        for (KZNode *producer : {static_cast<KZNode *>(&first), static_cast<KZNode *>(&last),
                                 static_cast<KZNode *>(&primitive)})
            static_cast<KZContainerNode *>(producer)->setSelected(selected);

        KZEnvironment *filters = m_solution->environment();
        filters->cullingCurrentOnly = cullingCurrentOnly;
        filters->unselectedElements = unselectedElements;
        // On in every row, so the table says nothing about the masks with this filter off.
        filters->currentModEdge = true;
        if (sourceCurrent)
            m_solution->setCurrentNode(source.get());
        auto cam = camera();
        cam->viewOptions()->frontMode = front;

        // The source is in both lists in every row. The mesh under test is added only if it is
        // another one, or the source would be listed twice.
        KZFrameMeshes meshes{{source.get()}, {source.get()}};
        if (mesh != source.get())
            meshes.drawnMeshes.append(mesh);
        frame(*m_renderer, cam.get(), meshes);
        // Bit 0x400 marks a frame in which the current node changed. It is masked out because the
        // row that sets a current node would carry it as well;
        // currentNodeChangeMarksEveryDrawnMeshOnce checks it.
        QCOMPARE(mesh->drawPassMask() & ~0x400u, flags);
    }

    void sixteenLargeMeshesArePreparedInOneFrame()
    {
        // More busy meshes than threads, each large enough for its update to slice its own work
        // into jobs: the frame finishes, every mesh updated and projected.
        std::vector<std::unique_ptr<KZMeshNode>> owned;
        KZFrameMeshes meshes;
        for (int m = 0; m < 16; ++m) {
            owned.push_back(kzmesh::grid(100));
            // The lists hold bare pointers. They stay valid while owned grows, since only the
            // unique_ptrs move and not the meshes.
            meshes.userMeshes.append(owned.back().get());
            meshes.drawnMeshes.append(owned.back().get());
        }
        auto cam = camera();
        const KZFrameReport &report = m_renderer->lastFrameReport();
        frame(*m_renderer, cam.get(), meshes);
        // Compares the pointers in order: the report follows the order of the drawn list, however
        // the threads finish.
        QCOMPARE(report.parallelUpdates, meshes.drawnMeshes);
        QCOMPARE(report.projections, meshes.drawnMeshes);

        // A move of every mesh: the position-only updates of all of them at once.
        for (KZMeshNode *mesh : qAsConst(meshes.drawnMeshes)) {
            mesh->setVertexPosition(7, mesh->vertexPosition(7) + zvm::Vector3(0, 0, 1));
            mesh->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyVertexData);
        }
        frame(*m_renderer, cam.get(), meshes);
        QCOMPARE(report.parallelUpdates, meshes.drawnMeshes);
        for (KZMeshNode *mesh : qAsConst(meshes.drawnMeshes)) {
            // No dirty bit is left on any of the sixteen, and the projected position below shows
            // that the moved vertex, and not its old place, was used.
            QCOMPARE(mesh->dirty(), 0u);
            const zvm::Vector3 expected = cam->project(mesh->vertexPosition(7));
            QVERIFY(std::fabs(mesh->vertexAt(7)->screen.y - expected.y) < 1e-3f);
        }
    }

    void withoutListsTheProjectsMeshesArePrepared()
    {
        m_solution.reset();  // the document brings its own
        kzscene::Document doc;
        KZMeshNode *a = doc.addMesh(QStringLiteral("a"));
        KZMeshNode *b = doc.addMesh(QStringLiteral("b"));
        // Asked for without a renderer object: the lists are gathered from the open document, in
        // the order in which the meshes were added.
        const KZFrameMeshes lists = KZRenderer::sceneMeshes();
        QCOMPARE(lists.userMeshes, (Meshes{a, b}));
        QCOMPARE(lists.drawnMeshes, (Meshes{a, b}));

        auto cam = camera();
        // No lists are passed here or to endFrame(), so both have to find the same meshes by
        // themselves.
        m_renderer->prepareFrame(cam.get());
        QCOMPARE(m_renderer->lastFrameReport().parallelUpdates, (Meshes{a, b}));
        QCOMPARE(m_renderer->lastFrameReport().rebuilds, (Meshes{a, b}));
        m_renderer->endFrame();
        QCOMPARE(a->changed(), 0u);
        QCOMPARE(b->changed(), 0u);
    }

    // Running out of memory while a mesh's faces are written for the GPU ends neither the frame
    // nor the program: that mesh is not drawn (its buffers are given back) and the failure is told
    // with its name; the others are drawn, and its next change draws it again.
    void outOfMemoryInAnUploadDropsThatMeshOnly()
    {
        auto a = named(kzmesh::quad(), QStringLiteral("a"));
        auto b = named(kzmesh::cube(), QStringLiteral("b"));
        const KZFrameMeshes meshes{{a.get(), b.get()}, {a.get(), b.get()}};
        auto cam = camera();
        // Has to exist before the frame, because the message is sent while the mesh is uploaded.
        kztest::MessageCatcher messages;
        // Makes the first check at an upload fail. Mesh a stands first in the list, so it is the
        // one hit, and b after it goes through.
        kzmemory::failAllocationCheck(1, kzmemory::CheckSite::Upload);
        frame(*m_renderer, cam.get(), meshes);
        // Switched off again before the first check: a failing check leaves the test at once, and
        // the setting would otherwise reach the tests that follow.
        kzmemory::failAllocationCheck(0, kzmemory::CheckSite::Upload);
        QCOMPARE(a->rendererMesh()->faceGroupCount(), 0);
        QVERIFY(a->rendererMesh()->faceLists().isEmpty());
        QCOMPARE(b->rendererMesh()->faceGroupCount(), 1);
        QVERIFY(messages.contains(QStringLiteral("Not enough memory to draw a; it is not shown.")));

        frame(*m_renderer, cam.get(), meshes);
        // The failed mesh is not tried again on its own. Nothing about it has changed since, so it
        // waits for the next dirty bits.
        QVERIFY(m_renderer->lastFrameReport().rebuilds.isEmpty());
        a->setDirty(KZMeshNode::DirtyAll);
        frame(*m_renderer, cam.get(), meshes);
        QCOMPARE(a->rendererMesh()->faceGroupCount(), 1);
        // One quad is two triangles, so 6 vertices * 52 bytes = 312: the whole mesh is back.
        QCOMPARE(readBuffer(a->rendererMesh()->faceGroup(0)->vertexBuffer.get()).size(), 6 * 52);
    }

    // A modifier's result that cannot be uploaded goes with the build that made it: the modifier
    // shows nothing and says why until its next rebuild.
    void outOfMemoryInAResultsUploadFailsItsModifier()
    {
        auto source = named(kzmesh::cube(), QStringLiteral("source"));
        KZModClonerNode cloner;
        cloner.setName(QStringLiteral("Copies"));
        cloner.setInput(source.get(), nullptr);
        cloner.setLast(true);
        source->appendModifierStackEntry({true, &cloner});
        KZMeshNode *result = cloner.outputMesh();
        // Only the result is drawn; the source is listed as a user mesh so that its changes reach
        // the cloner. The upload that fails is therefore the result's.
        const KZFrameMeshes meshes{{source.get()}, {result}};
        auto cam = camera();

        kzmemory::failAllocationCheck(1, kzmemory::CheckSite::Upload);
        frame(*m_renderer, cam.get(), meshes);
        kzmemory::failAllocationCheck(0, kzmemory::CheckSite::Upload);
        // The message names the modifier, which has a name the user knows, and is kept on the node
        // as its build problem.
        QCOMPARE(cloner.buildProblem(), QStringLiteral("Not enough memory to draw Copies; it is not shown."));
        QCOMPARE(result->faceCount(), 0);
        // The emptied result's faces are gone: the mirror keeps no list of them for a fill to walk.
        QVERIFY(result->rendererMesh()->faceLists().isEmpty());
        frame(*m_renderer, cam.get(), meshes);
        // A frame without changes does not bring the result back, because the cloner is not
        // rebuilt.
        QCOMPARE(result->faceCount(), 0);

        source->setDirty(KZMeshNode::DirtyAll);
        frame(*m_renderer, cam.get(), meshes);
        // The rebuild makes four copies of the cube's six faces, 24 in all, and clears the
        // problem.
        QCOMPARE(result->faceCount(), 4 * 6);
        QCOMPARE(result->rendererMesh()->faceGroupCount(), 1);
        QVERIFY(cloner.buildProblem().isEmpty());
        // The stack entry points at the cloner, which as the later local is destroyed before the
        // source. Emptying the stack first keeps the source from holding a pointer to a node that
        // is gone.
        source->clearModifierStack();
    }

    void currentNodeChangeMarksEveryDrawnMeshOnce()
    {
        auto a = kzmesh::quad();
        auto b = kzmesh::quad();
        const KZFrameMeshes meshes{{a.get(), b.get()}, {a.get(), b.get()}};
        auto cam = camera();
        m_solution->setCurrentNode(a.get());
        frame(*m_renderer, cam.get(), meshes);
        // Both meshes get the bit, not just the one that became current. It lasts for a single
        // frame, as the next check shows.
        QVERIFY(a->drawPassMask() & 0x400u);
        QVERIFY(b->drawPassMask() & 0x400u);
        QCOMPARE(m_renderer->lastCurrentNode(), a.get());
        frame(*m_renderer, cam.get(), meshes);
        QCOMPARE(b->drawPassMask() & 0x400u, 0u);
        // The remembered node now differs from the current one, a, so the next frame sees a change
        // although the current node stayed the same.
        m_renderer->setLastCurrentNode(nullptr);  // the view box's full redraw
        frame(*m_renderer, cam.get(), meshes);
        QVERIFY(b->drawPassMask() & 0x400u);
    }
};

KZ_TEST(tst_KZRendererFrame)
#include "tst_kzrendererframe.moc"
