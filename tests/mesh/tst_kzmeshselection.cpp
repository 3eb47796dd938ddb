/*
 * Drives selection by click, by region and by brush on meshes in a headless document, seen through
 * a front camera. Each test builds meshes, sets flags directly, runs one selection call under
 * simulated modifier keys, then compares the flags as text or counts. Where a call makes an undo
 * step, tests also check its name and that undo brings the earlier flags back. World positions are
 * turned into pixels with the same camera that prepared the meshes. The region rule is checked
 * twice: on hand-counted grids, and on random meshes against a plain second implementation.
 */
#include "kztest.h"

#include "kzpickfixture.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshselection.h"
#include "scene/kzselectionmodes.h"
#include "scene/kzsolution.h"

#include <QPolygonF>
#include <QRandomGenerator>
#include <QRectF>
#include <QUndoStack>

using namespace kzpick;
using zvm::Vector2;
using zvm::Vector3;

namespace {

// The selected elements of a mesh, "v:0,2 e:0-1 f:1".
QString selection(const KZMeshNode *mesh)
{
    QStringList v, e, f;
    for (int i = 0; i < mesh->vertexCount(); ++i) {
        // Removed elements leave an empty slot, so the pointer is checked first and the printed
        // numbers stay slot numbers.
        if (mesh->vertexAt(i) && (mesh->vertexAt(i)->flags & KZVertex::Selected))
            v << QString::number(i);
    }
    QList<quint64> keys = mesh->edges().keys();
    // Sorting makes the text independent of the order in which the edge table hands out its keys.
    std::sort(keys.begin(), keys.end());
    for (quint64 key : keys) {
        const KZEdge *edge = mesh->edges().value(key);
        if (edge->flags & KZEdge::Selected)
            e << QStringLiteral("%1-%2").arg(edge->lower).arg(edge->higher);
    }
    for (int i = 0; i < mesh->faceCount(); ++i) {
        if (mesh->faceAt(i) && (mesh->faceAt(i)->flags & KZFace::Selected))
            f << QString::number(i);
    }
    return QStringLiteral("v:%1 e:%2 f:%3").arg(v.join(','), e.join(','), f.join(','));
}

// Counts of selected vertices, edges and faces, "v6 e7 f2".
QString counts(const KZMeshNode *mesh)
{
    int v = 0, e = 0, f = 0;
    for (const KZVertex *vertex : mesh->vertices())
        v += vertex && (vertex->flags & KZVertex::Selected);
    // The != 0 turns the mask result into 0 or 1 before it is added; for vertices and faces the &&
    // already does that.
    for (const KZEdge *edge : mesh->edges())
        e += (edge->flags & KZEdge::Selected) != 0;
    for (const KZFace *face : mesh->faces())
        f += face && (face->flags & KZFace::Selected);
    return QStringLiteral("v%1 e%2 f%3").arg(v).arg(e).arg(f);
}

// Sets the flags without making an undo step, so tests can prepare a selection and still count the
// steps of the call under test.
void selectAllDirectly(KZMeshNode *mesh)
{
    for (int v = 0; v < mesh->vertexCount(); ++v)
        mesh->setVertexFlags(v, KZVertex::Selected);
    for (KZEdge *edge : mesh->edges())
        mesh->setEdgeFlags(edge, KZEdge::Selected);
    for (int f = 0; f < mesh->faceCount(); ++f)
        mesh->setFaceFlags(f, KZFace::Selected);
}

} // namespace

// QTest calls init() before and cleanup() after each test function and each data row, so every run
// starts with a fresh document, an empty scene and its own camera.
class tst_KZMeshSelection : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void clickVertex_data();
    void clickVertex();
    void clickEdgeTakesLinePolygon();
    void clickFaceRules();
    void region_data();
    void region();
    void regionLeavesHiddenAndPartial();
    void regionMatchesPlainRuleOnRandomMeshes();
    void regionCentreAveragesMeshes_data();
    void regionCentreAveragesMeshes();
    void regionCentreOfWholeMeshes_data();
    void regionCentreOfWholeMeshes();
    void brushMarksWithinRadius();
    void brushMarksFacesUnderCursor();
    void unselectAllClearsEveryUnlockedMesh();

private:
    // n x n squares of the given size from the origin, as kzmesh::grid numbers them.
    KZMeshNode *gridMesh(int n, float size);
    // Undo steps on the stack and the text of the newest.
    int steps() const { return m_doc->stack()->count(); }
    // undoText() names the step that undo() would take back next, so it is read before undoing.
    // The count in steps() still includes undone steps and is read before undoing as well.
    QString lastStep() const { return m_doc->stack()->undoText(); }

    std::unique_ptr<kzscene::Document> m_doc;
    std::unique_ptr<KZCameraNode> m_camera;
};

void tst_KZMeshSelection::init()
{
    m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
    m_camera = frontCamera();
}

void tst_KZMeshSelection::cleanup()
{
    // The camera goes before the document, the reverse of the order in init().
    m_camera.reset();
    m_doc.reset();
}

KZMeshNode *tst_KZMeshSelection::gridMesh(int n, float size)
{
    KZMeshNode *mesh = m_doc->addMesh();
    kzmesh::addGrid(mesh, n, 0.0f, 0.0f, size);
    // Comes after the geometry is complete. A test that adds faces to the mesh later has to call
    // prepare() again.
    prepare(mesh, m_camera.get());
    return mesh;
}

void tst_KZMeshSelection::clickVertex_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QString>("after");
    // An empty text means that the click must make no undo step.
    QTest::addColumn<QString>("step");
    // Vertices 0 and 1 are selected before the click.
    QTest::newRow("plain, unselected: replaces") << "" << 2 << "v:2 e: f:" << "Select Vertex";
    QTest::newRow("plain, selected: keeps all") << "" << 1 << "v:0,1 e: f:" << "";
    QTest::newRow("shift, unselected: adds") << "shift" << 2 << "v:0,1,2 e: f:" << "Select Vertex";
    QTest::newRow("shift, selected: nothing") << "shift" << 1 << "v:0,1 e: f:" << "";
    QTest::newRow("ctrl, selected: removes it") << "ctrl" << 1 << "v:0 e: f:" << "Unselect Vertex";
    QTest::newRow("ctrl, unselected: replaces") << "ctrl" << 2 << "v:2 e: f:" << "Select Vertex";
    // Ctrl alone would remove vertex 1, as two rows above. For clicks shift has precedence, while
    // for regions ctrl has.
    QTest::newRow("shift+ctrl, selected: shift wins") << "shift ctrl" << 1 << "v:0,1 e: f:" << "";
}

void tst_KZMeshSelection::clickVertex()
{
    QFETCH(QString, held);
    QFETCH(int, clicked);
    QFETCH(QString, after);
    QFETCH(QString, step);
    KZMeshNode *mesh = gridMesh(1, 50);
    mesh->setVertexFlags(0, KZVertex::Selected);
    mesh->setVertexFlags(1, KZVertex::Selected);
    const QString before = selection(mesh);
    const int stepsBefore = steps();

    // The simulated keys hold until this object goes out of scope, so undo and redo below run
    // under them too.
    KZKeyboard::Override keyboard(kzscene::heldKeys(held));
    // The result is 0 also for clicks that change nothing; it reports that the vertex could be
    // clicked, not that the selection changed.
    QCOMPARE(mesh->clickSelectVertex(clicked), 0);
    QCOMPARE(selection(mesh), after);
    // The selection text alone would not reveal a step that changes nothing, so the stack is
    // counted too.
    QCOMPARE(steps(), stepsBefore + (step.isEmpty() ? 0 : 1));
    if (!step.isEmpty()) {
        QCOMPARE(lastStep(), step);
        m_doc->stack()->undo();
        QCOMPARE(selection(mesh), before);
        m_doc->stack()->redo();
        QCOMPARE(selection(mesh), after);
    }
}

// An edge and the line polygon on its two vertices are selected and unselected together.
void tst_KZMeshSelection::clickEdgeTakesLinePolygon()
{
    KZMeshNode *mesh = gridMesh(1, 50);
    // The line names its vertices as 1, 0 while the edge is looked up as 0, 1: the match must not
    // depend on their order.
    const int line = kzmesh::addFace(*mesh, {1, 0});
    prepare(mesh, m_camera.get());
    const int stepsBefore = steps();
    QCOMPARE(mesh->clickSelectEdge(mesh->findEdge(0, 1)), 0);
    QCOMPARE(selection(mesh), QStringLiteral("v: e:0-1 f:%1").arg(line));
    // Two elements changed, the edge and the face, but a single undo has to bring both back.
    QCOMPARE(steps(), stepsBefore + 1);
    QCOMPARE(lastStep(), QStringLiteral("Select Edge"));
    {
        // The inner block ends the ctrl override before the later calls, which expect no modifier.
        KZKeyboard::Override ctrl(Qt::ControlModifier);
        QCOMPARE(mesh->clickSelectEdge(mesh->findEdge(0, 1)), 0);
    }
    QCOMPARE(selection(mesh), QStringLiteral("v: e: f:"));
    QCOMPARE(lastStep(), QStringLiteral("Unselect Edge"));
    m_doc->stack()->undo();
    QCOMPARE(selection(mesh), QStringLiteral("v: e:0-1 f:%1").arg(line));
    QCOMPARE(mesh->clickSelectEdge(nullptr), -1);
}

void tst_KZMeshSelection::clickFaceRules()
{
    KZMeshNode *mesh = gridMesh(2, 50);
    mesh->setVertexFlags(4, KZVertex::Selected);
    mesh->setFaceFlags(1, KZFace::Hidden);
    // A plain click on a hidden face clears the selection and selects nothing, in one step.
    const int stepsBefore = steps();
    QCOMPARE(mesh->clickSelectFace(1), 0);
    QCOMPARE(selection(mesh), QStringLiteral("v: e: f:"));
    QCOMPARE(steps(), stepsBefore + 1);
    QCOMPARE(lastStep(), QStringLiteral("Select Face"));
    QCOMPARE(mesh->clickSelectFace(2), 0);
    QCOMPARE(selection(mesh), QStringLiteral("v: e: f:2"));

    // The grid has faces 0 to 3, so slot 9 is out of range. A removed slot and a locked mesh are
    // refused with -1 as well, unlike the hidden face above, which gives 0 and still clears the
    // selection.
    QCOMPARE(mesh->clickSelectFace(9), -1);
    mesh->removeFace(3);
    QCOMPARE(mesh->clickSelectFace(3), -1);
    mesh->setLocked(true);
    QCOMPARE(mesh->clickSelectFace(0), -1);
    QCOMPARE(mesh->clickSelectVertex(0), -1);
    // The refused clicks must not have cleared anything: face 2 is still selected.
    QCOMPARE(selection(mesh), QStringLiteral("v: e: f:2"));
}

void tst_KZMeshSelection::region_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("held");
    QTest::addColumn<bool>("allSelected");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("step");
    // A 2 x 2 grid; the region holds its two left columns of vertices: 6 vertices, 7 edges and
    // the 2 left faces. Before: vertex 8 and face 3 selected, or everything.
    QTest::newRow("rect, replace") << "rect" << "" << false << false << "v6 e7 f2" << true << true;
    QTest::newRow("lasso, replace") << "lasso" << "" << false << false << "v6 e7 f2" << true << true;
    QTest::newRow("rect, add") << "rect" << "shift" << false << false << "v7 e7 f3" << true << true;
    // The 2 x 2 grid has 9 vertices, 12 edges and 4 faces; taking away the 6, 7 and 2 inside
    // leaves 3, 5 and 2.
    QTest::newRow("rect, remove") << "rect" << "ctrl" << true << false << "v3 e5 f2" << true << true;
    QTest::newRow("rect, ctrl wins") << "rect" << "shift ctrl" << true << false << "v3 e5 f2" << true
                                     << true;
    // What is selected lies outside the region, so no flag changes. The call still returns true
    // and makes a step, because the region does contain elements.
    QTest::newRow("remove, nothing inside selected") << "rect" << "ctrl" << false << false << "v1 e0 f1" << true
                                       << true;
    // A replace that meets no element leaves the old selection alone instead of clearing it; the
    // same region with shift returns true and records a step without changes.
    QTest::newRow("empty, replace: nothing") << "lasso" << "" << false << true << "v1 e0 f1" << false
                                             << false;
    QTest::newRow("empty, add: empty step") << "lasso" << "shift" << false << true << "v1 e0 f1"
                                            << true << true;
}

void tst_KZMeshSelection::region()
{
    QFETCH(QString, shape);
    QFETCH(QString, held);
    QFETCH(bool, allSelected);
    QFETCH(bool, empty);
    QFETCH(QString, after);
    QFETCH(bool, result);
    QFETCH(bool, step);
    KZMeshNode *mesh = gridMesh(2, 50);
    if (allSelected) {
        selectAllDirectly(mesh);
    } else {
        // Vertex 8 is the corner farthest from the origin and face 3 the square next to it. Both
        // lie outside the region, which shows whether a mode keeps or clears what it does not
        // touch.
        mesh->setVertexFlags(8, KZVertex::Selected);
        mesh->setFaceFlags(3, KZFace::Selected);
    }
    const QString before = selection(mesh);
    const Vector2 a = pixel(m_camera.get(), empty ? Vector3(-90, -90, 0) : Vector3(-10, -10, 0));
    const Vector2 b = pixel(m_camera.get(), empty ? Vector3(-60, -60, 0) : Vector3(60, 110, 0));
    // normalized() is needed because the two pixels come from world corners, and their order on
    // screen may give a negative width or height.
    const QRectF rect = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
    const int stepsBefore = steps();
    const qint64 changesBefore = m_doc->solution()->changeCount();

    KZKeyboard::Override keyboard(kzscene::heldKeys(held));
    // No row expects this value, so it shows below whether the call wrote the centre.
    Vector3 centre(-1, -1, -1);
    const bool selected = shape == QLatin1String("rect")
                              ? rectSelect(rect, centre, false)
                              : lassoSelect(QPolygonF(rect), centre, false);
    QCOMPARE(counts(mesh), after);
    QCOMPARE(selected, result && !(held.contains(QLatin1String("ctrl")) && after == "v0 e0 f0"));
    QCOMPARE(steps(), stepsBefore + (step ? 1 : 0));
    if (step) {
        QCOMPARE(lastStep(), shape == QLatin1String("rect") ? QStringLiteral("Rect Select")
                                                            : QStringLiteral("Lasso Select"));
        const QString selected = selection(mesh);
        // The solution's change count is compared along with the flags: undo must return it to its
        // earlier value and redo must reach this one again.
        const qint64 changesAfter = m_doc->solution()->changeCount();
        m_doc->stack()->undo();
        QCOMPARE(selection(mesh), before);
        QCOMPARE(m_doc->solution()->changeCount(), changesBefore);
        // Redo brings back the same selection and counts the same changes.
        m_doc->stack()->redo();
        QCOMPARE(selection(mesh), selected);
        QCOMPARE(m_doc->solution()->changeCount(), changesAfter);
        m_doc->stack()->undo();
        QCOMPARE(selection(mesh), before);
    } else {
        QCOMPARE(centre, Vector3(-1, -1, -1));  // not written
    }
}

// Vertices whose faces are all hidden are never touched, hidden faces neither; a face with a
// corner outside is unselected by a replace; with the face switch off no face flag changes.
void tst_KZMeshSelection::regionLeavesHiddenAndPartial()
{
    KZMeshNode *mesh = gridMesh(2, 50);
    // Face 0 (lower left) hidden: its corner 0 has no other face. The region holds vertices 0, 1,
    // 3 and 4, so two corners of the selected face 1.
    mesh->setFaceFlags(0, KZFace::Hidden | KZFace::Selected);
    mesh->setVertexFlags(0, KZVertex::Selected);
    // Face 1 has corners 1, 4, 5 and 2, and the region misses 5 and 2. The replace below therefore
    // unselects it, while the selected face 0 keeps its flag because it is hidden.
    mesh->setFaceFlags(1, KZFace::Selected);
    const Vector2 a = pixel(m_camera.get(), {-10, -10, 0});
    const Vector2 b = pixel(m_camera.get(), {60, 60, 0});
    const QRectF rect = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
    Vector3 centre;
    QVERIFY(rectSelect(rect, centre, false));
    // Vertex 0 kept (its only face is hidden); edges 0-1 and 0-3 have only the hidden face.
    QCOMPARE(selection(mesh), QStringLiteral("v:0,1,3,4 e:1-4,3-4 f:0"));

    m_doc->stack()->undo();
    // With the face switch off, the same replace must leave hidden, partly covered and outside
    // faces alike: 0, 1 and 3 stay selected.
    m_doc->solution()->editFilter()->face = 0;
    mesh->setFaceFlags(3, KZFace::Selected);
    QVERIFY(rectSelect(rect, centre, false));
    QCOMPARE(selection(mesh), QStringLiteral("v:0,1,3,4 e:1-4,3-4 f:0,1,3"));
}

namespace {

// The selection flags of every element, edges in key order.
QVector<int> selectionFlags(const KZMeshNode *mesh)
{
    // The layout is vertices by slot, then edges by key, then faces by slot. plainRegionResult()
    // walks the same order with one running position, so the two have to change together. A
    // removed slot yields -1 to hold its place.
    QVector<int> out;
    for (const KZVertex *vertex : mesh->vertices())
        out << (vertex ? vertex->flags & KZVertex::Selected : -1);
    QList<quint64> keys = mesh->edges().keys();
    std::sort(keys.begin(), keys.end());
    for (quint64 key : keys)
        out << (mesh->edges().value(key)->flags & KZEdge::Selected);
    for (const KZFace *face : mesh->faces())
        out << (face ? face->flags & KZFace::Selected : -1);
    return out;
}

// The region rule written out plainly over the records and the edge table: the flags a region
// select must leave.
QVector<int> plainRegionResult(KZMeshNode *mesh, const QRectF &rect, bool vertices, bool edges,
                               bool faces, int mode /* 0 replace, 1 add, 2 remove */)
{
    // Works on screen pixels, as the rectangle does. The vertex is not checked for null here or
    // below, so this function needs a mesh without removed vertices or faces.
    auto inside = [&](qint32 v) {
        const KZVertex *vertex = mesh->vertexAt(v);
        return rect.contains(QPointF(vertex->screen.x, vertex->screen.y));
    };
    // An element takes part when at least one of its faces exists and is not hidden.
    auto shown = [&](const QVector<qint32> &list) {
        for (qint32 f : list) {
            if (f >= 0 && f < mesh->faceCount() && mesh->faceAt(f)
                && !(mesh->faceAt(f)->flags & KZFace::Hidden))
                return true;
        }
        return false;
    };
    // Uses the edge's own front flag; the flags of its two ends play no part.
    auto edgeIn = [&](const KZEdge *edge) {
        return edge->front && inside(qint32(edge->lower)) && inside(qint32(edge->higher));
    };
    // One corner outside is enough to put the whole face outside.
    auto faceIn = [&](const KZFace *face) {
        bool all = face->front != 0;
        for (int c = 0; c < face->cornerCount; ++c)
            all = all && inside(face->vertexIndices[c]);
        return all;
    };
    // Decides whether the region met anything. Vertices and edges count here even if their faces
    // are all hidden, although their own flags are not changed further down; a replace can then
    // still clear other elements.
    bool hit = false;
    for (int v = 0; vertices && v < mesh->vertexCount(); ++v)
        hit = hit || (mesh->vertexAt(v)->front && inside(v));
    for (const KZEdge *edge : mesh->edges())
        hit = hit || (edges && edgeIn(edge));
    for (const KZFace *face : mesh->faces())
        hit = hit || (faces && !(face->flags & KZFace::Hidden) && faceIn(face));
    QVector<int> flags = selectionFlags(mesh);
    if (!hit && mode == 0)
        return flags;
    // Inside, remove gives 0 and the other modes give 1. Outside, replace gives 0 while add and
    // remove keep the earlier state.
    auto decide = [&](bool in, int selected) {
        if (in)
            return mode == 2 ? 0 : 1;
        return mode == 0 ? 0 : selected;
    };
    int at = 0;
    for (int v = 0; v < mesh->vertexCount(); ++v, ++at) {
        const KZVertex *vertex = mesh->vertexAt(v);
        // A vertex facing away is left untouched. An edge or face facing away is treated as
        // outside instead, so a replace unselects it.
        if (vertices && vertex->front && shown(vertex->faces))
            flags[at] = decide(inside(v), flags[at] ? 1 : 0) ? KZVertex::Selected : 0;
    }
    QList<quint64> keys = mesh->edges().keys();
    std::sort(keys.begin(), keys.end());
    for (quint64 key : keys) {
        const KZEdge *edge = mesh->edges().value(key);
        if (edges && shown(edge->faces))
            flags[at] = decide(edgeIn(edge), flags[at] ? 1 : 0) ? KZEdge::Selected : 0;
        // The position advances for skipped elements too; otherwise the following flags would land
        // on the wrong element.
        ++at;
    }
    for (const KZFace *face : mesh->faces()) {
        if (faces && !(face->flags & KZFace::Hidden))
            flags[at] = decide(faceIn(face), flags[at] ? 1 : 0) ? KZFace::Selected : 0;
        ++at;
    }
    return flags;
}

} // namespace

// Region selects on seeded random meshes (quads and triangles, hidden faces, faces turned away,
// earlier selections) leave exactly the flags the plain rule gives, in every mode and with every
// element switch, gather the vertices of what is selected, and undo back to the flags before.
void tst_KZMeshSelection::regionMatchesPlainRuleOnRandomMeshes()
{
    // The fixed seed repeats the same sequence on every run, so a failing round can be found again
    // by the number in its label.
    QRandomGenerator random(58);
    KZSelectionModes *modes = m_doc->solution()->editFilter();
    for (int round = 0; round < 60; ++round) {
        // Gives 3 to 7 squares a side, each 20 units wide.
        const int n = 3 + int(random.bounded(5));
        KZMeshNode *mesh = m_doc->addMesh();
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                mesh->appendVertex({float(i) * 20.0f, float(j) * 20.0f, 0.0f});
        const int row = n + 1;
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) {
                // Corners run anticlockwise from the lower left: a, b, c, d. About one square in
                // four is split along a-c, with both triangles keeping that direction.
                const qint32 a = i + j * row, b = a + 1, c = a + 1 + row, d = a + row;
                if (random.bounded(4) == 0) {
                    kzmesh::addFace(*mesh, {a, b, c});
                    kzmesh::addFace(*mesh, {a, c, d});
                } else {
                    kzmesh::addFace(*mesh, {a, b, c, d});
                }
            }
        }
        prepare(mesh, m_camera.get());
        // The random flags are written after prepare() and directly into the records. The region
        // select has to read them as they stand: about one element in eight faces away, one in
        // three is selected and one face in six is hidden.
        for (KZVertex *vertex : mesh->vertices()) {
            vertex->front = random.bounded(8) ? 1 : 0;
            vertex->flags = random.bounded(3) ? 0 : KZVertex::Selected;
        }
        for (KZEdge *edge : mesh->edges()) {
            edge->front = random.bounded(8) ? 1 : 0;
            edge->flags = random.bounded(3) ? 0 : KZEdge::Selected;
        }
        for (KZFace *face : mesh->faces()) {
            face->front = random.bounded(8) ? 1 : 0;
            face->flags = quint8((random.bounded(3) ? 0 : KZFace::Selected)
                                 | (random.bounded(6) ? 0 : KZFace::Hidden));
        }
        const float extent = float(n) * 20.0f;
        // Ranges from 20 units before the grid to 19 beyond it. For n = 3 the extent is 60, so
        // values go from -20 to 79, and some rectangles cover little or nothing.
        auto coordinate = [&] { return float(random.bounded(int(extent) + 40)) - 20.0f; };
        const Vector2 p = pixel(m_camera.get(), {coordinate(), coordinate(), 0});
        const Vector2 q = pixel(m_camera.get(), {coordinate(), coordinate(), 0});
        const QRectF rect = QRectF(QPointF(p.x, p.y), QPointF(q.x, q.y)).normalized();
        const int mode = int(random.bounded(3));
        modes->vertex = random.bounded(4) ? 1 : 0;
        modes->edge = random.bounded(4) ? 1 : 0;
        modes->face = random.bounded(4) ? 1 : 0;
        const QString label = QStringLiteral("round %1").arg(round);

        // Both are taken before the call, since the plain rule works from the old flags.
        const QVector<int> before = selectionFlags(mesh);
        const QVector<int> expected =
            plainRegionResult(mesh, rect, modes->vertex, modes->edge, modes->face, mode);
        KZKeyboard::Override keyboard(mode == 0 ? Qt::NoModifier
                                                : mode == 1 ? Qt::ShiftModifier : Qt::ControlModifier);
        Vector3 centre;
        // The newest step tells whether one was made (the stack may be at its undo limit).
        auto newest = [this] {
            QUndoStack *stack = m_doc->stack();
            return stack->index() > 0 ? stack->command(stack->index() - 1) : nullptr;
        };
        const QUndoCommand *newestBefore = newest();
        rectSelect(rect, centre, false);
        QVERIFY2(selectionFlags(mesh) == expected, qPrintable(label));
        // The step is recognised by its address and not by the stack's count, which does not grow
        // once the undo limit is reached.
        if (newest() == newestBefore) {
            // A replace that met nothing: no step, nothing gathered.
            QVERIFY2(expected == before, qPrintable(label));
            // The mesh stays in the document, so it has to leave the selection here as well, or
            // the next round's region would also act on it.
            mesh->setSelected(false);
            continue;
        }

        // Rebuilds the expected vertex set: selected vertices that have a face, both ends of
        // selected edges and the corners of selected faces. Hidden faces and element kinds
        // switched off for this round count too if their flag is set.
        QSet<qint32> gathered;
        for (int v = 0; v < mesh->vertexCount(); ++v) {
            if ((mesh->vertexAt(v)->flags & KZVertex::Selected) && !mesh->vertexAt(v)->faces.isEmpty())
                gathered.insert(v);
        }
        for (const KZEdge *edge : mesh->edges()) {
            if (edge->flags & KZEdge::Selected)
                gathered << qint32(edge->lower) << qint32(edge->higher);
        }
        for (const KZFace *face : mesh->faces()) {
            for (int c = 0; (face->flags & KZFace::Selected) && c < face->cornerCount; ++c)
                gathered.insert(face->vertexIndices[c]);
        }
        // A QSet has no order of its own, while selectedVertexSet() is expected in ascending
        // order.
        QList<qint32> ascending = gathered.values();
        std::sort(ascending.begin(), ascending.end());
        QVERIFY2(mesh->selectedVertexSet() == ascending.toVector(), qPrintable(label));

        m_doc->stack()->undo();
        QVERIFY2(selectionFlags(mesh) == before, qPrintable(label));
        mesh->setSelected(false);  // the next round's mesh alone takes part
    }
}

// The centre is the mean of the meshes' selection centroids, each mesh counting once. Closing the
// step gathers the selections; inside an outer macro the step does not close, and the selection
// is gathered all the same.
void tst_KZMeshSelection::regionCentreAveragesMeshes_data()
{
    QTest::addColumn<bool>("outerMacro");
    QTest::newRow("own step") << false;
    QTest::newRow("inside an outer macro") << true;
}

void tst_KZMeshSelection::regionCentreAveragesMeshes()
{
    QFETCH(bool, outerMacro);
    // Of this triangle only the corner at the origin falls into the region, so its centroid is (0,
    // 0, 0).
    KZMeshNode *single = m_doc->addMesh();
    single->appendVertex({0, 0, 0});
    single->appendVertex({0, 100, 0});
    single->appendVertex({100, 0, 0});
    kzmesh::addFace(*single, {0, 2, 1});
    prepare(single, m_camera.get());
    KZMeshNode *many = m_doc->addMesh();
    // Places 100 vertices around (10, 0, 0): x runs from 9.1 to 10.9 and y from -0.9 to 0.9. The
    // mean of both meshes is x = 5, whereas averaging over all 101 vertices would give about 9.9.
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i)
            many->appendVertex({9.1f + 0.2f * float(i), -0.9f + 0.2f * float(j), 0.0f});
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 9; ++i)
            kzmesh::addFace(*many, {i + j * 10, i + 1 + j * 10, i + 1 + (j + 1) * 10, i + (j + 1) * 10});
    prepare(many, m_camera.get());
    single->setSelected(true);  // adding the second mesh left only that one selected
    // With edges and faces switched off, the vertices alone decide the counts and centroids.
    m_doc->solution()->editFilter()->edge = 0;
    m_doc->solution()->editFilter()->face = 0;
    const Vector2 a = pixel(m_camera.get(), {-5, -5, 0});
    const Vector2 b = pixel(m_camera.get(), {15, 5, 0});
    Vector3 centre;
    if (outerMacro)
        m_doc->solution()->beginMacro(QStringLiteral("Outer"));
    QVERIFY(rectSelect(QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized(), centre, false));
    // Checked while the outer macro is still open, since the gathering must not wait for it to
    // end.
    QCOMPARE(single->selectedVertexSet().size(), 1);
    QCOMPARE(many->selectedVertexSet().size(), 100);
    if (outerMacro)
        m_doc->solution()->endMacro();
    QCOMPARE(counts(single), QStringLiteral("v1 e0 f0"));
    QCOMPARE(counts(many), QStringLiteral("v100 e0 f0"));
    QVERIFY2((centre - Vector3(5, 0, 0)).length() < 1e-4f, zvm::describe(centre).constData());
}

// A region over every vertex of two meshes (a triangle centred at the origin and a 10 x 10 quad grid
// centred at x = 10) selects both wholly; the centre is the mean of the two centroids.
void tst_KZMeshSelection::regionCentreOfWholeMeshes_data()
{
    QTest::addColumn<bool>("lasso");
    QTest::newRow("lasso") << true;
    QTest::newRow("rectangle") << false;
}

void tst_KZMeshSelection::regionCentreOfWholeMeshes()
{
    QFETCH(bool, lasso);
    // The corners average to the origin: x is (-1 + 1 + 0) / 3 and y is (-1 - 1 + 2) / 3.
    KZMeshNode *triangle = m_doc->addMesh();
    triangle->appendVertex({-1, -1, 0});
    triangle->appendVertex({1, -1, 0});
    triangle->appendVertex({0, 2, 0});
    kzmesh::addFace(*triangle, {0, 1, 2});
    prepare(triangle, m_camera.get());
    KZMeshNode *grid = m_doc->addMesh();
    // Eleven vertices a side, x from 5 to 15 and y from -5 to 5, give the centroid (10, 0, 0).
    // Weighting by vertices would move the common centre from 5 to about 9.8.
    for (int j = 0; j <= 10; ++j)
        for (int i = 0; i <= 10; ++i)
            grid->appendVertex({5.0f + float(i), -5.0f + float(j), 0.0f});
    for (int j = 0; j < 10; ++j)
        for (int i = 0; i < 10; ++i)
            kzmesh::addFace(*grid, {i + j * 11, i + 1 + j * 11, i + 1 + (j + 1) * 11, i + (j + 1) * 11});
    prepare(grid, m_camera.get());
    triangle->setSelected(true);
    grid->setSelected(true);
    const Vector2 a = pixel(m_camera.get(), {-6, -6, 0});
    const Vector2 b = pixel(m_camera.get(), {16, 6, 0});
    const QRectF area = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
    // The start value differs from the expected centre, so a call that never writes it fails the
    // last check.
    Vector3 centre(-1, -1, -1);
    // The lasso is given as four corners without repeating the first, so the selection has to
    // close the outline itself.
    QVERIFY(lasso ? lassoSelect(QPolygonF({area.topLeft(), area.topRight(), area.bottomRight(), area.bottomLeft()}),
                                centre, false)
                  : rectSelect(area, centre, false));
    QCOMPARE(counts(triangle), QStringLiteral("v3 e3 f1"));
    // A 10 x 10 grid has 11 * 11 = 121 vertices, 2 * 10 * 11 = 220 edges and 100 faces.
    QCOMPARE(counts(grid), QStringLiteral("v121 e220 f100"));
    QVERIFY2((centre - Vector3(5, 0, 0)).length() < 1e-4f, zvm::describe(centre).constData());
}

// Radius 10: a vertex 9.99 pixels away is marked, one at exactly 10 is not.
void tst_KZMeshSelection::brushMarksWithinRadius()
{
    // The screen positions are overwritten in pixels after gridMesh() has prepared the mesh, which
    // gives exact distances from the cursor at (100, 100) whatever the camera does.
    KZMeshNode *mesh = gridMesh(1, 50);
    mesh->vertexAt(0)->screen = {109.99f, 100, 0};
    mesh->vertexAt(1)->screen = {100, 110, 0};
    mesh->vertexAt(2)->screen = {300, 300, 0};
    mesh->vertexAt(3)->screen = {300, 100, 0};
    KZPickStruct pick = request(true, false, false);
    pickHotElementsThrough(m_camera.get(), 100, 100, pick);
    QCOMPARE(pick.hitCount, 1u);
    // Compares the whole flags byte, so no other flag may be set along with Hot.
    QCOMPARE(mesh->vertexAt(0)->flags, quint8(KZVertex::Hot));
    QCOMPARE(mesh->vertexAt(1)->flags, quint8(0));

    // Earlier marks stay; a hidden face's only vertices are not marked.
    mesh->setFaceFlags(0, KZFace::Hidden);
    KZPickStruct again = request(true, false, false);
    pickHotElementsThrough(m_camera.get(), 100, 100, again);
    QCOMPARE(again.hitCount, 0u);
    // The second call finds nothing but does not reset marks either: the Hot flag of the first
    // call is still there.
    QCOMPARE(mesh->vertexAt(0)->flags, quint8(KZVertex::Hot));
}

// Faces under the cursor (front winding) or near one of their corners or sides are marked with
// their outline; behind other geometry too (only the front flags count).
void tst_KZMeshSelection::brushMarksFacesUnderCursor()
{
    KZMeshNode *front = gridMesh(2, 50);
    KZMeshNode *behind = m_doc->addMesh();
    addSquare(behind, 10, 10, 80, 20);
    prepare(behind, m_camera.get());
    front->setSelected(true);  // adding the second mesh left only that one selected
    // The point lies inside face 0 of the front grid and inside the square of the other mesh, away
    // from their sides. Both are expected, which gives the hit count of 2.
    const Vector2 cursor = pixel(m_camera.get(), {20, 15, 0});
    KZPickStruct pick = request(false, false, true);
    pickHotElementsThrough(m_camera.get(), cursor.x, cursor.y, pick);
    QCOMPARE(pick.hitCount, 2u);
    QVERIFY(front->faceAt(0)->flags & KZFace::Hot);
    QVERIFY(behind->faceAt(0)->flags & KZFace::Hot);
    QVERIFY(!(front->faceAt(1)->flags & KZFace::Hot));
    // The outline of a marked face has its own edge flag, apart from the Hot flag.
    QVERIFY(front->findEdge(0, 1)->flags & KZEdge::HotThroughFace);

    // Near the shared corner 4 (centre of the grid) every face around it is caught.
    KZPickStruct corner = request(false, false, true);
    // The point (51, 52) lies within face 3 alone; the other three are caught because the corner
    // at (50, 50) is near.
    const Vector2 centre = pixel(m_camera.get(), {51, 52, 0});
    pickHotElementsThrough(m_camera.get(), centre.x, centre.y, corner);
    for (int f = 0; f < 4; ++f)
        QVERIFY2(front->faceAt(f)->flags & KZFace::Hot, qPrintable(QString::number(f)));
}

void tst_KZMeshSelection::unselectAllClearsEveryUnlockedMesh()
{
    KZMeshNode *a = gridMesh(1, 50);
    KZMeshNode *b = gridMesh(1, 50);
    KZMeshNode *locked = gridMesh(1, 50);
    const int stepsBefore = steps();
    // The meshes exist but carry no selected element, and that must not leave an empty step on the
    // stack.
    unselectAll();  // nothing selected: no step
    QCOMPARE(steps(), stepsBefore);

    selectAllDirectly(a);
    selectAllDirectly(b);
    selectAllDirectly(locked);
    // Taking b out of the node selection does not protect its elements, whereas the lock on the
    // third mesh does.
    b->setSelected(false);  // not being edited, still cleared
    locked->setLocked(true);
    unselectAll();
    // Two meshes are cleared in one step. Setting the flags, the node selection and the lock added
    // none, so the difference is exactly 1.
    QCOMPARE(steps(), stepsBefore + 1);
    QCOMPARE(lastStep(), QStringLiteral("UnSelectAll"));
    QCOMPARE(counts(a), QStringLiteral("v0 e0 f0"));
    QCOMPARE(counts(b), QStringLiteral("v0 e0 f0"));
    QCOMPARE(counts(locked), QStringLiteral("v4 e4 f1"));
    // The single undo restores both meshes, including the one that was not selected as a node.
    m_doc->stack()->undo();
    QCOMPARE(counts(a), QStringLiteral("v4 e4 f1"));
    QCOMPARE(counts(b), QStringLiteral("v4 e4 f1"));
}

KZ_TEST(tst_KZMeshSelection)
#include "tst_kzmeshselection.moc"
