#include "kztest.h"
#include "kzmetatypes.h"

#include "kzpickfixture.h"

#include "mesh/kzmeshpicking.h"
#include "scene/kzenvironment.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsettings.h"
#include "scene/kzsolution.h"

#include <cmath>

using namespace kzpick;
using zvm::Vector2;
using zvm::Vector3;

namespace {

// The kind of element a pick left marked hot in a mesh, "vertex 2", "edge 1-2", "face 0", or
// "none"; a face also names how many edges it marked hot through it.
QString hotElement(const KZMeshNode *mesh)
{
    QStringList found;
    for (int v = 0; v < mesh->vertexCount(); ++v) {
        if (mesh->vertexAt(v) && (mesh->vertexAt(v)->flags & KZVertex::Hot))
            found << QStringLiteral("vertex %1").arg(v);
    }
    int through = 0;
    for (const KZEdge *edge : mesh->edges()) {
        if (edge->flags & KZEdge::Hot)
            found << QStringLiteral("edge %1-%2").arg(edge->lower).arg(edge->higher);
        if (edge->flags & KZEdge::HotThroughFace)
            ++through;
    }
    for (int f = 0; f < mesh->faceCount(); ++f) {
        if (mesh->faceAt(f) && (mesh->faceAt(f)->flags & KZFace::Hot))
            found << QStringLiteral("face %1 (%2 edges)").arg(f).arg(through);
    }
    return found.isEmpty() ? QStringLiteral("none") : found.join(QLatin1String(", "));
}

// Sets the screen positions of a mesh's first vertices by hand (the per-mesh searches read only
// them) and marks every vertex, edge and face front.
void setScreens(KZMeshNode &mesh, const QVector<Vector3> &screens)
{
    for (int v = 0; v < screens.size(); ++v) {
        mesh.vertexAt(v)->screen = screens.at(v);
        mesh.vertexAt(v)->front = 1;
    }
    for (KZEdge *edge : mesh.edges())
        edge->front = 1;
}

} // namespace


class tst_KZMeshPicking : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void vertexRadiusIsStrictAndTiesKeepLowerIndex();
    void edgeSearchTakesNearestSegmentWithinRadius();
    void faceSearch_data();
    void faceSearch();
    void faceSearchKeepsNearestAcrossMeshes();
    void clearHotClearsOnlySearchedElements();
    void hotMarksClearedByWhatTheSettersRecorded();

    void priorityVertexEdgeFace_data();
    void priorityVertexEdgeFace();
    void laterMeshWinsVertexTies();
    void vertexBehindFaceIsRefused_data();
    void vertexBehindFaceIsRefused();
    void cornerOfFrontFaceIsTakenThoughDeeper();
    void onlyFrontFaceEdgesAreCandidates();
    void resultMeshFaceHasNoIndex();
    void elementSwitchesAndViewOptions_data();
    void elementSwitchesAndViewOptions();
    void meshNeverUpdatedIsNotSearched();
    void filtersOnMeshes();

    void uvCornerWithinClickMargin();
    void uvPickPrefersCurrentMesh();
    void uvPickNeedsVertexSwitch();
    void uvFaceAndSelectedLookup();
    void nearestUVCornerSkipsDraggedAndSelected();

private:
    KZMeshNode *squareMesh(float x, float y, float z, float size);

    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<KZCameraNode> m_camera;
};

void tst_KZMeshPicking::init()
{
    m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
    m_camera = frontCamera();
}

void tst_KZMeshPicking::cleanup()
{
    m_camera.reset();
    m_doc.reset();
}

KZMeshNode *tst_KZMeshPicking::squareMesh(float x, float y, float z, float size)
{
    KZMeshNode *mesh = m_doc->addMesh();
    addSquare(mesh, x, y, z, size);
    prepare(mesh, m_camera.get());
    return mesh;
}

// --- Per-mesh searches on hand-made screen positions ---------------------------------------------

void tst_KZMeshPicking::vertexRadiusIsStrictAndTiesKeepLowerIndex()
{
    KZMeshNode mesh;
    for (int i = 0; i < 5; ++i)
        mesh.appendVertex({float(i), 0, 0});
    mesh.freeVertexSlot(4);
    // Squared distances from the cursor (100, 100): 100 (on the radius), 100, 25, 25.
    setScreens(mesh, {{110, 100, 0}, {106, 108, 0}, {103, 104, 0}, {104, 103, 0}});
    KZPickStruct pick = request(true, false, false);
    mesh.pickVertex(100, 100, pick);
    QCOMPARE(pick.mesh, &mesh);
    QCOMPARE(pick.vertexIndex, 2);
    QCOMPARE(pick.nearest, 25.0f);
    QCOMPARE(pick.point, Vector3(2, 0, 0));

    // Nothing strictly inside the radius: the record keeps its values.
    KZPickStruct none = request(true, false, false);
    mesh.vertexAt(2)->front = 0;
    mesh.vertexAt(3)->front = 0;
    mesh.pickVertex(100, 100, none);
    QVERIFY(!none.mesh);
    QCOMPARE(none.vertexIndex, -1);
}

void tst_KZMeshPicking::edgeSearchTakesNearestSegmentWithinRadius()
{
    KZMeshNode mesh;
    for (int i = 0; i < 4; ++i)
        mesh.appendVertex({float(i), 0, 0});
    kzmesh::addFace(mesh, {0, 1, 2, 3});
    kzmesh::updated(&mesh);
    // A square of side 40 from (100, 100); the cursor 3 pixels inside the side 1-2 and 9 inside 0-1.
    setScreens(mesh, {{100, 100, 0}, {100, 140, 0}, {140, 140, 0}, {140, 100, 0}});
    KZPickStruct pick = request(false, true, false);
    mesh.pickEdge(109, 137, pick);
    QCOMPARE(pick.edge, mesh.findEdge(1, 2));
    QCOMPARE(pick.nearest, 9.0f);
    QCOMPARE(pick.point, Vector3(1.5f, 0, 0));

    mesh.findEdge(1, 2)->front = 0;
    KZPickStruct other = request(false, true, false);
    mesh.pickEdge(109, 137, other);
    QCOMPARE(other.edge, mesh.findEdge(0, 1));
}

void tst_KZMeshPicking::faceSearch_data()
{
    QTest::addColumn<QVector<Vector3>>("screens");
    QTest::addColumn<bool>("bothWindings");
    QTest::addColumn<bool>("picked");
    // Anticlockwise on a y-down screen is a front face.
    const QVector<Vector3> front{{0, 0, 0}, {0, 10, 0}, {10, 0, 0}};
    const QVector<Vector3> back{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
    QTest::newRow("front triangle") << front << false << true;
    QTest::newRow("back triangle") << back << false << false;
    QTest::newRow("back triangle, both windings") << back << true << true;
    QTest::newRow("triangle seen edge-on") << QVector<Vector3>{{0, 0, 0}, {1, 1, 0}, {4, 4, 0}}
                                           << true << false;
    QTest::newRow("quad with a flat half")
        << QVector<Vector3>{{0, 0, 0}, {0, 1, 0}, {0, 10, 0}, {10, 5, 0}} << false << true;
    QTest::newRow("quad flat in both halves")
        << QVector<Vector3>{{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {4, 4, 0}} << true << false;
}

void tst_KZMeshPicking::faceSearch()
{
    QFETCH(QVector<Vector3>, screens);
    QFETCH(bool, bothWindings);
    QFETCH(bool, picked);
    KZMeshNode mesh;
    QVector<qint32> corners;
    for (int i = 0; i < screens.size(); ++i) {
        mesh.appendVertex({float(i), 0, 0});
        corners << i;
    }
    mesh.appendFace(corners.size(), corners.constData());
    kzmesh::updated(&mesh);
    setScreens(mesh, screens);
    KZPickStruct pick = request(false, false, true);
    pick.bothWindings = bothWindings;
    // On the tested triangle's inside, or on the line of a flat one.
    const float x = screens.size() == 4 && picked ? 3.0f : 2.0f;
    const float y = screens.size() == 4 && picked ? 5.0f : 2.0f;
    mesh.pickFace(x, y, pick);
    QCOMPARE(pick.mesh == &mesh, picked);
    QCOMPARE(pick.faceIndex, picked ? 0 : -1);
}

// The face search keeps the record's nearest depth across meshes: the nearer mesh wins whatever
// the order, and a face of depth equal to the best does not replace it.
void tst_KZMeshPicking::faceSearchKeepsNearestAcrossMeshes()
{
    KZMeshNode near;
    KZMeshNode far;
    KZMeshNode same;
    for (KZMeshNode *mesh : {&near, &far, &same}) {
        addSquare(mesh, 0, 0, 0, 100);
        prepare(mesh, m_camera.get());
    }
    for (KZVertex *vertex : far.vertices())
        vertex->screen.z += 0.1f;
    const Vector2 centre = pixel(m_camera.get(), {50, 40, 0});
    KZPickStruct pick = request(false, false, true);
    for (KZMeshNode *mesh : {&far, &near, &same})
        mesh->pickFace(centre.x, centre.y, pick);
    QCOMPARE(pick.mesh, &near);
    QCOMPARE(pick.point, Vector3(50, 50, 0));
    QCOMPARE(pick.nearest, near.vertexAt(0)->screen.z);
}

void tst_KZMeshPicking::clearHotClearsOnlySearchedElements()
{
    KZMeshNode mesh;
    addSquare(&mesh, 0, 0, 0, 100);
    prepare(&mesh, m_camera.get());
    mesh.setVertexFlags(0, KZVertex::Hot | KZVertex::Selected);
    mesh.setVertexFlags(1, KZVertex::Hot);
    mesh.vertexAt(1)->front = 0;  // not searched, so not cleared
    mesh.setEdgeFlags(mesh.findEdge(0, 1), KZEdge::Hot | KZEdge::HotThroughFace);
    mesh.setFaceFlags(0, KZFace::Hot);
    mesh.update(mesh.dirty());
    mesh.clearChanged();

    KZPickStruct pick = request(true, true, true);
    mesh.pickVertex(-100, -100, pick);
    mesh.pickEdge(-100, -100, pick);
    QCOMPARE(mesh.vertexAt(0)->flags, quint8(KZVertex::Selected));
    QCOMPARE(mesh.vertexAt(1)->flags, quint8(KZVertex::Hot));
    QCOMPARE(mesh.findEdge(0, 1)->flags, quint8(0));
    QVERIFY(mesh.changed() & KZMeshNode::RenderVertexData);
    QVERIFY(!(mesh.dirty() & KZMeshNode::DirtyFaceFlags));
    mesh.pickFace(-100, -100, pick);
    QCOMPARE(mesh.faceAt(0)->flags, quint8(0));
    QVERIFY(mesh.dirty() & KZMeshNode::DirtyFaceFlags);
    QVERIFY(!pick.mesh);
}

// The first clear walks everything; later ones visit what the flag setters marked, until records
// come in from elsewhere.
void tst_KZMeshPicking::hotMarksClearedByWhatTheSettersRecorded()
{
    KZMeshNode mesh;
    addSquare(&mesh, 0, 0, 0, 1);
    kzmesh::updated(&mesh);
    mesh.vertexAt(1)->flags |= KZVertex::Hot;
    QVERIFY(mesh.clearHotMarks());
    QCOMPARE(mesh.vertexAt(1)->flags, quint8(0));

    mesh.setVertexFlags(0, KZVertex::Hot | KZVertex::Selected);
    mesh.setEdgeFlags(mesh.findEdge(1, 2), KZEdge::HotThroughFace);
    mesh.setFaceFlags(0, KZFace::Hot);
    mesh.setCornerFlags(0, 2, KZFace::CornerHot | KZFace::CornerLocked);
    mesh.update(mesh.dirty());
    mesh.clearChanged();
    QVERIFY(mesh.clearHotMarks());
    QCOMPARE(mesh.vertexAt(0)->flags, quint8(KZVertex::Selected));
    QCOMPARE(mesh.findEdge(1, 2)->flags, quint8(0));
    QCOMPARE(mesh.faceAt(0)->flags, quint8(0));
    QCOMPARE(mesh.faceAt(0)->cornerFlags[2], quint8(KZFace::CornerLocked));
    QVERIFY(mesh.dirty() & KZMeshNode::DirtyFaceFlags);
    QVERIFY(mesh.changed() & KZMeshNode::RenderVertexData);
    QVERIFY(!mesh.clearHotMarks());

    auto *record = new KZVertex(Vector3(0, 1, 0));
    record->flags = KZVertex::Hot;
    record->faces = mesh.vertexAt(3)->faces;
    mesh.setVertexAt(3, record);
    QVERIFY(mesh.clearHotMarks());
    QCOMPARE(record->flags, quint8(0));
}

// --- Hover pick over the document ----------------------------------------------------------------

void tst_KZMeshPicking::priorityVertexEdgeFace_data()
{
    QTest::addColumn<Vector3>("cursorWorld");
    QTest::addColumn<QString>("hot");
    // A square of side 100 (about 150 pixels); points a few pixels inside its corner 2, its
    // side 1-2 and its centre.
    QTest::newRow("near a corner") << Vector3(98, 98, 0) << QStringLiteral("vertex 2");
    QTest::newRow("near a side") << Vector3(97, 50, 0) << QStringLiteral("edge 1-2");
    QTest::newRow("inside") << Vector3(50, 40, 0) << QStringLiteral("face 0 (4 edges)");
    QTest::newRow("outside") << Vector3(300, 50, 0) << QStringLiteral("none");
}

void tst_KZMeshPicking::priorityVertexEdgeFace()
{
    QFETCH(Vector3, cursorWorld);
    QFETCH(QString, hot);
    KZMeshNode *mesh = squareMesh(0, 0, 0, 100);
    const Vector2 cursor = pixel(m_camera.get(), cursorWorld);
    KZPickStruct pick = request(true, true, true);
    const bool picked = pickHotElement(m_camera.get(), cursor.x, cursor.y, pick);
    QCOMPARE(hotElement(mesh), hot);
    QCOMPARE(picked, hot != QLatin1String("none"));
    QCOMPARE(pick.mesh, picked ? mesh : nullptr);

    // The next pick elsewhere takes the mark away again.
    KZPickStruct away = request(true, true, true);
    mesh->update(mesh->dirty());
    QVERIFY(!pickHotElement(m_camera.get(), -50, -50, away));
    QCOMPARE(hotElement(mesh), QStringLiteral("none"));
}

// Within a mesh the nearest vertex wins; across meshes the last mesh in tree order that has a
// vertex within the radius wins, even when an earlier mesh had a closer one.
void tst_KZMeshPicking::laterMeshWinsVertexTies()
{
    const float pixelsPerUnit = pixel(m_camera.get(), {1, 0, 0}).x - pixel(m_camera.get(), {0, 0, 0}).x;
    QVERIFY(pixelsPerUnit > 1.0f);
    // The cursor lies between the two squares: 3 pixels from the first, 8 from the second.
    KZMeshNode *first = squareMesh(-100, 0, 0, 100);
    KZMeshNode *second = squareMesh(11.0f / pixelsPerUnit, 0, 0, 100);
    const Vector2 corner = pixel(m_camera.get(), {0, 0, 0});
    KZPickStruct pick = request(true, false, false);
    QVERIFY(pickHotElement(m_camera.get(), corner.x + 3.0f, corner.y, pick));
    QCOMPARE(pick.mesh, second);
    QCOMPARE(pick.vertexIndex, 0);
    QCOMPARE(hotElement(first), QStringLiteral("none"));
    QCOMPARE(hotElement(second), QStringLiteral("vertex 0"));
}

void tst_KZMeshPicking::vertexBehindFaceIsRefused_data()
{
    QTest::addColumn<bool>("overwriteFaces");
    QTest::newRow("hidden by the face") << false;
    QTest::newRow("overwrite faces") << true;
}

// A vertex behind another mesh's face is refused, its edges are no candidates, and the face in
// front is taken; with "Overwrite Faces" the vertex is.
void tst_KZMeshPicking::vertexBehindFaceIsRefused()
{
    QFETCH(bool, overwriteFaces);
    KZMeshNode *back = squareMesh(0, 0, 50, 100);
    KZMeshNode *front = squareMesh(-100, -100, -50, 300);
    m_doc->solution()->environment()->setFlag(KZEnvironment::OverwriteFaces, overwriteFaces);
    const Vector2 cursor = pixel(m_camera.get(), {99, 99, 50});
    KZPickStruct pick = request(true, true, true);
    QVERIFY(pickHotElement(m_camera.get(), cursor.x, cursor.y, pick));
    if (overwriteFaces) {
        QCOMPARE(pick.mesh, back);
        QCOMPARE(hotElement(back), QStringLiteral("vertex 2"));
        QCOMPARE(hotElement(front), QStringLiteral("none"));
    } else {
        QCOMPARE(pick.mesh, front);
        QCOMPARE(pick.faceIndex, 0);
        QCOMPARE(hotElement(back), QStringLiteral("none"));
        QCOMPARE(hotElement(front), QStringLiteral("face 0 (4 edges)"));
    }
}

// A corner of the face under the cursor is taken even when the face slopes away from the cursor
// to it, so that the corner lies deeper than the face point under the cursor.
void tst_KZMeshPicking::cornerOfFrontFaceIsTakenThoughDeeper()
{
    KZMeshNode *mesh = m_doc->addMesh();
    mesh->appendVertex({0, 0, 0});
    mesh->appendVertex({100, 0, 0});
    mesh->appendVertex({100, 100, 60});
    mesh->appendVertex({0, 100, 60});
    kzmesh::addFace(*mesh, {0, 1, 2, 3});
    prepare(mesh, m_camera.get());
    // Off the quad's diagonal (a point on it can fall outside both halves).
    const Vector2 cursor = pixel(m_camera.get(), {98, 97, 58.2f});
    QVERIFY(m_camera->project({98, 97, 58.2f}).z < mesh->vertexAt(2)->screen.z);
    KZPickStruct pick = request(true, false, false);
    QVERIFY(pickHotElement(m_camera.get(), cursor.x, cursor.y, pick));
    QCOMPARE(pick.vertexIndex, 2);

    // Another mesh's vertex at the same place behind the face is refused.
    KZMeshNode *behind = squareMesh(98, 97, 70, 50);
    for (int v = 0; v < 4; ++v)
        mesh->vertexAt(v)->front = 0;
    KZPickStruct refused = request(true, false, false);
    QVERIFY(!pickHotElement(m_camera.get(), cursor.x, cursor.y, refused));
    QCOMPARE(hotElement(behind), QStringLiteral("none"));
}

// With a face under the cursor only its own edges can be picked; an edge of a face behind it,
// right under the cursor, is ignored (and found when the face in front is gone).
void tst_KZMeshPicking::onlyFrontFaceEdgesAreCandidates()
{
    KZMeshNode *front = squareMesh(0, 0, 0, 100);
    KZMeshNode *behind = squareMesh(-20, -100, 50, 150);
    const Vector2 centre = pixel(m_camera.get(), {40, 50, 0});
    KZPickStruct pick = request(false, true, true);
    QVERIFY(pickHotElement(m_camera.get(), centre.x, centre.y, pick));
    QCOMPARE(pick.mesh, front);
    QCOMPARE(hotElement(behind), QStringLiteral("none"));

    front->setVisible(false);
    KZPickStruct edge = request(false, true, true);
    QVERIFY(pickHotElement(m_camera.get(), centre.x, centre.y, edge));
    QCOMPARE(edge.mesh, behind);
    QCOMPARE(hotElement(behind), QStringLiteral("edge 2-3"));
}

// A face of a modifier's result mesh is reported by mesh only: faceIndex -1, nothing marked.
void tst_KZMeshPicking::resultMeshFaceHasNoIndex()
{
    KZMeshNode *source = squareMesh(0, 0, 0, 100);
    auto *modifier = new kzscene::TestModifier;
    m_doc->solution()->beginMacro(QStringLiteral("Modifier"));
    m_doc->project()->insertModifier(source->item(), modifier, true);
    m_doc->solution()->endMacro();
    KZMeshNode *result = modifier->outputMesh();
    prepare(source, m_camera.get());  // its update empties the modifier's result
    addSquare(result, 0, 0, -10, 100);
    prepare(result, m_camera.get());
    const Vector2 centre = pixel(m_camera.get(), {50, 40, 0});

    KZPickStruct pick = request(false, false, true);
    pick.includeModifierOutputs = true;
    QVERIFY(pickHotElement(m_camera.get(), centre.x, centre.y, pick));
    QCOMPARE(pick.mesh, result);
    QCOMPARE(pick.faceIndex, -1);
    QCOMPARE(hotElement(result), QStringLiteral("none"));
    QCOMPARE(hotElement(source), QStringLiteral("none"));

    KZPickStruct plain = request(false, false, true);
    QVERIFY(pickHotElement(m_camera.get(), centre.x, centre.y, plain));
    QCOMPARE(plain.mesh, source);
    QCOMPARE(plain.faceIndex, 0);
}

void tst_KZMeshPicking::elementSwitchesAndViewOptions_data()
{
    QTest::addColumn<bool>("vertexSwitch");
    QTest::addColumn<bool>("allKinds");
    QTest::addColumn<bool>("viewShowsVertices");
    QTest::addColumn<bool>("picked");
    QTest::newRow("switch on") << true << false << true << true;
    QTest::newRow("switch off") << false << false << true << false;
    QTest::newRow("switch off, all kinds") << false << true << true << true;
    QTest::newRow("view hides vertices, all kinds") << true << true << false << false;
}

void tst_KZMeshPicking::elementSwitchesAndViewOptions()
{
    QFETCH(bool, vertexSwitch);
    QFETCH(bool, allKinds);
    QFETCH(bool, viewShowsVertices);
    QFETCH(bool, picked);
    squareMesh(0, 0, 0, 100);
    m_doc->solution()->editFilter()->vertex = vertexSwitch;
    m_camera->viewOptions()->showVertices = viewShowsVertices;
    const Vector2 corner = pixel(m_camera.get(), {0, 0, 0});
    KZPickStruct pick = request(true, false, false);
    pick.allElementKinds = allKinds;
    QCOMPARE(pickHotElement(m_camera.get(), corner.x - 2, corner.y + 2, pick), picked);
}

// A mesh made in the same event (everything pending) has no screen positions yet.
void tst_KZMeshPicking::meshNeverUpdatedIsNotSearched()
{
    KZMeshNode *mesh = squareMesh(0, 0, 0, 100);
    mesh->setDirtyMask(KZMeshNode::DirtyAll);
    const Vector2 centre = pixel(m_camera.get(), {50, 40, 0});
    KZPickStruct pick = request(true, true, true);
    QVERIFY(!pickHotElement(m_camera.get(), centre.x, centre.y, pick));
    mesh->update(mesh->dirty());
    QVERIFY(pickHotElement(m_camera.get(), centre.x, centre.y, pick));
}

// Locked, hidden, unselected (with selectedOnly) and excluded meshes are not searched.
void tst_KZMeshPicking::filtersOnMeshes()
{
    KZMeshNode *mesh = squareMesh(0, 0, 0, 100);
    const Vector2 centre = pixel(m_camera.get(), {50, 40, 0});
    auto picks = [&](bool selectedOnly, bool exclude) {
        KZPickStruct pick = request(false, false, true);
        pick.selectedOnly = selectedOnly;
        pick.excludedNode = mesh;
        pick.excludeNode = exclude ? 1 : 0;
        mesh->update(mesh->dirty());
        return pickHotElement(m_camera.get(), centre.x, centre.y, pick);
    };
    QVERIFY(picks(true, false));
    QVERIFY(!picks(false, true));
    mesh->setSelected(false);
    QVERIFY(!picks(true, false));
    QVERIFY(picks(false, false));
    mesh->setLocked(true);
    QVERIFY(!picks(false, false));
    mesh->setLocked(false);
    mesh->setVisible(false);
    QVERIFY(!picks(false, false));
}

// --- UV picking --------------------------------------------------------------------------------

namespace {

std::unique_ptr<KZCameraNode> uvCamera()
{
    auto camera = std::make_unique<KZCameraNode>(KZCameraNode::UV);
    camera->setViewportSize(640, 480);
    camera->updateMatrices();
    return camera;
}

// The UV click margin in UV units for a cursor near the origin.
float uvMargin(const KZCameraNode *camera)
{
    const Vector3 p0 = camera->screenToPlane(0, 0, Vector3());
    const Vector3 p1 = camera->screenToPlane(100, 0, Vector3());
    return (p1 - p0).length() * KZSettings::instance()->uvClickMargin * 0.0001f;
}

// A square face whose corner UVs are given.
KZMeshNode *uvMesh(kzscene::Document &doc, const Vector2 uvs[4])
{
    KZMeshNode *mesh = doc.addMesh();
    addSquare(mesh, 0, 0, 0, 1);
    mesh->setFaceUVs(0, uvs);
    kzmesh::updated(mesh);
    return mesh;
}

} // namespace

void tst_KZMeshPicking::uvCornerWithinClickMargin()
{
    const auto camera = uvCamera();
    const float r = uvMargin(camera.get());
    QVERIFY(r > 0.0f);
    // Corner 1 exactly on the margin, corner 2 just inside; the face is hidden.
    const Vector2 uvs[4] = {{0.5f, 0.5f}, {r, 0}, {0, r * 0.99f}, {0.5f, 0.7f}};
    KZMeshNode *mesh = uvMesh(*m_doc, uvs);
    mesh->setFaceFlags(0, KZFace::Hidden);
    KZPickStruct pick = request(true, false, false);
    QVERIFY(pickHotUV(camera.get(), 0, 0, pick));
    QCOMPARE(pick.mesh, mesh);
    QCOMPARE(pick.faceIndex, 0);
    QCOMPARE(pick.vertexIndex, 2);
    QCOMPARE(pick.point, Vector3(0, r * 0.99f, 0));
    QCOMPARE(mesh->faceAt(0)->cornerFlags[2], quint8(KZFace::CornerHot));

    // Zooming in makes the margin smaller in UV units: the same corner is out of reach.
    camera->setOrthoScale(camera->orthoScale() * 4.0f);
    camera->updateMatrices();
    QVERIFY(uvMargin(camera.get()) < r * 0.5f);
    KZPickStruct zoomed = request(true, false, false);
    QVERIFY(!pickHotUV(camera.get(), 0, 0, zoomed));
    QCOMPARE(mesh->faceAt(0)->cornerFlags[2], quint8(0));
}

// The current mesh is searched first: its corner within the margin wins over a nearer corner of
// another mesh.
void tst_KZMeshPicking::uvPickPrefersCurrentMesh()
{
    const auto camera = uvCamera();
    const float r = uvMargin(camera.get());
    const Vector2 nearUVs[4] = {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}};
    const Vector2 farUVs[4] = {{r * 0.5f, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}};
    KZMeshNode *nearMesh = uvMesh(*m_doc, nearUVs);
    KZMeshNode *current = uvMesh(*m_doc, farUVs);
    // The mesh added last is current and the only selected one: both are selected, none current.
    nearMesh->setSelected(true);
    m_doc->solution()->setCurrentNode(nullptr);
    KZPickStruct pick = request(true, false, false);
    QVERIFY(pickHotUV(camera.get(), 0, 0, pick));
    QCOMPARE(pick.mesh, nearMesh);

    m_doc->solution()->setCurrentNode(current);
    KZPickStruct second = request(true, false, false);
    QVERIFY(pickHotUV(camera.get(), 0, 0, second));
    QCOMPARE(second.mesh, current);
    QCOMPARE(nearMesh->faceAt(0)->cornerFlags[0], quint8(0));
    m_doc->solution()->setCurrentNode(nullptr);
}

void tst_KZMeshPicking::uvPickNeedsVertexSwitch()
{
    const auto camera = uvCamera();
    const Vector2 uvs[4] = {{0, 0}, {0.5f, 0}, {0.5f, 0.5f}, {0, 0.5f}};
    uvMesh(*m_doc, uvs);
    m_doc->solution()->editFilter()->vertex = 0;
    KZPickStruct pick = request(true, false, false);
    pick.allElementKinds = true;
    QVERIFY(!pickHotUV(camera.get(), 0, 0, pick));
}

void tst_KZMeshPicking::uvFaceAndSelectedLookup()
{
    // Corners (0,0), (0,1), (1,1), (1,0) run with negative turns in UV space.
    KZMeshNode mesh;
    addSquare(&mesh, 0, 0, 0, 1);
    const Vector2 uvs[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    mesh.setFaceUVs(0, uvs);
    kzmesh::updated(&mesh);
    KZPickStruct pick;
    mesh.pickUVFace(0.25f, 0.5f, pick);
    QCOMPARE(pick.faceIndex, 0);
    QVERIFY(mesh.faceAt(0)->flags & KZFace::Hot);
    QVERIFY(mesh.findEdge(0, 1)->flags & KZEdge::HotThroughFace);
    KZPickStruct outside;
    mesh.pickUVFace(1.5f, 0.5f, outside);
    QVERIFY(!outside.mesh);
    QVERIFY(!(mesh.faceAt(0)->flags & KZFace::Hot));

    mesh.setCornerFlags(0, 2, KZFace::CornerSelected);
    QVERIFY(mesh.isUVSelectedAt({1, 1}));
    QVERIFY(!mesh.isUVSelectedAt({1, std::nextafter(1.0f, 2.0f)}));
    QVERIFY(!mesh.isUVSelectedAt({0, 1}));
}

void tst_KZMeshPicking::nearestUVCornerSkipsDraggedAndSelected()
{
    const auto camera = uvCamera();
    const float r = uvMargin(camera.get());
    const Vector2 uvs[4] = {{0, 0}, {r * 0.2f, 0}, {r * 0.4f, 0}, {r * 0.6f, 0}};
    KZMeshNode *mesh = uvMesh(*m_doc, uvs);
    mesh->setCornerFlags(0, 1, KZFace::CornerSelected);
    KZPickStruct dragged;
    dragged.mesh = mesh;
    dragged.faceIndex = 0;
    dragged.vertexIndex = 0;
    KZPickStruct result;
    QVERIFY(findNearestUVCorner(camera.get(), dragged, result, 0, 0));
    QCOMPARE(result.mesh, mesh);
    QCOMPARE(result.vertexIndex, 2);

    mesh->setSelected(false);
    KZPickStruct none;
    QVERIFY(!findNearestUVCorner(camera.get(), dragged, none, 0, 0));
}

KZ_TEST(tst_KZMeshPicking)
#include "tst_kzmeshpicking.moc"
