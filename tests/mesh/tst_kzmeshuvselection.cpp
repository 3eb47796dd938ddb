/*
 * Checks how clicks, rectangles, lassos, brushes and exact UV lookups select face corners in UV
 * space, and what each leaves on the undo stack. Each test works in a headless document built just
 * for it, fills it with 2 x 2 grids from one helper and compares the selection as a string of face
 * and corner numbers. Expected strings therefore depend on the grid's face and corner order.
 * Keyboard modifiers come in through an override object that has to exist before the selection
 * call. Step counts are taken after the setup, so that only the call under test is counted.
 */
#include "kztest.h"

#include "kzmeshfixtures.h"
#include "kzscenefixture.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "mesh/kzmeshselection.h"
#include "mesh/kzpickstruct.h"

#include <QPolygonF>
#include <QRectF>
#include <QUndoStack>

#include <cmath>

using zvm::Vector2;

namespace {

// The UV-selected corners of a mesh, "f.c" each: "0.2 1.3".
QString uvSelection(const KZMeshNode *mesh)
{
    // Faces and corners are visited in ascending order, so equal selections give equal strings
    // whatever order the corners were selected in.
    QStringList corners;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        const KZFace *face = mesh->faceAt(f);
        // An emptied face slot is null and is skipped, yet the later faces keep their slot numbers
        // in the result.
        for (int c = 0; face && c < face->cornerCount; ++c) {
            if (face->cornerFlags[c] & KZFace::CornerSelected)
                corners << QStringLiteral("%1.%2").arg(f).arg(c);
        }
    }
    return corners.join(' ');
}

} // namespace

class tst_KZMeshUVSelection : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void click_data();
    void click();
    void linkedClickTakesSharedCorners();
    void region_data();
    void region();
    void lineAndPointFacesOnlyByExactUV();
    void brushMarksCornersWithinRadius();
    void unselectAllKeepsLockedMeshes();

private:
    // A 2 x 2 grid whose corner UVs are the vertex positions / 2 (corners at the centre vertex
    // share the UV (0.5, 0.5)).
    KZMeshNode *uvGrid();
    // Counts undone commands too, so calling undo() does not lower it; the tests compare it before
    // they undo.
    int steps() const { return m_doc->stack()->count(); }

    std::unique_ptr<kzscene::Document> m_doc;
};

// Runs before every data row as well, so a selection or undo step left by one row cannot reach the
// next. That matters because the region, lookup and unselect-all calls are given no mesh to work
// on.
void tst_KZMeshUVSelection::init()
{
    m_doc = std::make_unique<kzscene::Document>(kzscene::Headless);
}

// QtTest calls this even when a failed comparison returned early from the test, so the document
// goes away in that case too.
void tst_KZMeshUVSelection::cleanup()
{
    m_doc.reset();
}

KZMeshNode *tst_KZMeshUVSelection::uvGrid()
{
    KZMeshNode *mesh = m_doc->addMesh();
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i)
            mesh->appendVertex({float(i), float(j), 0.0f});
    for (int j = 0; j < 2; ++j) {
        for (int i = 0; i < 2; ++i) {
            // Face i + 2j starts at its lowest x and y and goes round through +x, then +y. Face 3
            // (i = 1, j = 1) gets vertices 4, 5, 8, 7. Centre vertex 4 is thus corner 2 of face 0,
            // 3 of face 1, 1 of face 2 and 0 of face 3.
            const int f = kzmesh::addFace(*mesh, {i + j * 3, i + 1 + j * 3, i + 4 + j * 3, i + 3 + j * 3});
            Vector2 uvs[4];
            for (int c = 0; c < 4; ++c) {
                const zvm::Vector3 p = mesh->vertexPosition(mesh->faceAt(f)->vertexIndices[c]);
                // Positions 0, 1 and 2 become 0, 0.5 and 1, all exact in binary, so corners at one
                // vertex get bit-equal UVs, as the exact matching needs.
                uvs[c] = Vector2(p.x * 0.5f, p.y * 0.5f);
            }
            mesh->setFaceUVs(f, uvs);
        }
    }
    kzmesh::updated(mesh);
    return mesh;
}

void tst_KZMeshUVSelection::click_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<int>("corner");
    QTest::addColumn<QString>("after");
    // Undo text of the expected step; empty when the click must push nothing.
    QTest::addColumn<QString>("step");
    // Corners 0.0 and 0.1 selected before; clicking corner 1 (selected) or 2 (not) of face 0.
    QTest::newRow("plain, unselected: replaces") << "" << 2 << "0.2" << "Select UV";
    QTest::newRow("plain, selected: nothing") << "" << 1 << "0.0 0.1" << "";
    QTest::newRow("shift, unselected: adds") << "shift" << 2 << "0.0 0.1 0.2" << "Select UV";
    QTest::newRow("shift, selected: nothing") << "shift" << 1 << "0.0 0.1" << "";
    QTest::newRow("ctrl, selected: removes") << "ctrl" << 1 << "0.0" << "Unselect UV";
    // Ctrl alone on an unselected corner acts like a plain click; it takes shift as well to keep
    // the old selection.
    QTest::newRow("ctrl, unselected: replaces") << "ctrl" << 2 << "0.2" << "Select UV";
    QTest::newRow("shift+ctrl, selected: removes") << "shift ctrl" << 1 << "0.0" << "Unselect UV";
    QTest::newRow("shift+ctrl, unselected: adds") << "shift ctrl" << 2 << "0.0 0.1 0.2"
                                                 << "Select UV";
}

void tst_KZMeshUVSelection::click()
{
    QFETCH(QString, held);
    QFETCH(int, corner);
    QFETCH(QString, after);
    QFETCH(QString, step);
    KZMeshNode *mesh = uvGrid();
    mesh->setCornerFlags(0, 0, KZFace::CornerSelected);
    mesh->setCornerFlags(0, 1, KZFace::CornerSelected);
    const int before = steps();
    // Named so that it is still alive during the click, which takes no key argument itself.
    KZKeyboard::Override keyboard(kzscene::heldKeys(held));
    QCOMPARE(clickSelectUV(mesh, 0, corner, false), 0);
    QCOMPARE(uvSelection(mesh), after);
    QCOMPARE(steps(), before + (step.isEmpty() ? 0 : 1));
    if (!step.isEmpty()) {
        QCOMPARE(m_doc->stack()->undoText(), step);
        // One undo must bring back both corners, also in the rows where the click replaced the
        // selection.
        m_doc->stack()->undo();
        QCOMPARE(uvSelection(mesh), QStringLiteral("0.0 0.1"));
    }
}

// The four corners at the centre vertex share one UV: a linked click selects them all, one face
// edit per touched face and the clicked face a second time.
void tst_KZMeshUVSelection::linkedClickTakesSharedCorners()
{
    KZMeshNode *mesh = uvGrid();
    QCOMPARE(clickSelectUV(mesh, 0, 2, true), 0);
    QCOMPARE(uvSelection(mesh), QStringLiteral("0.2 1.3 2.1 3.0"));
    // index() is the position after the last command done, so the click's own command sits one
    // below it.
    const QUndoCommand *step = m_doc->stack()->command(m_doc->stack()->index() - 1);
    QCOMPARE(step->text(), QStringLiteral("Select UV"));
    QCOMPARE(step->childCount(), 5);

    // A UV one bit away is not the same UV.
    Vector2 uvs[4];
    mesh->faceUVs(3, uvs);
    // Moves only corner 3.0 off the shared UV, by the smallest float step above 0.5.
    uvs[0].x = std::nextafter(uvs[0].x, 1.0f);
    mesh->setFaceUVs(3, uvs);
    QCOMPARE(clickSelectUV(mesh, 1, 3, true), 0);  // already selected: a plain click keeps all
    // Corner 0.0 is the only one at UV (0, 0), so the linked click replaces the whole selection
    // with it.
    QCOMPARE(clickSelectUV(mesh, 0, 0, true), 0);
    QCOMPARE(uvSelection(mesh), QStringLiteral("0.0"));
    // Adds to the selection: 0.0 stays, and 3.0 is missing because its UV no longer matches.
    selectUVsAt(Vector2(0.5f, 0.5f), true);
    QCOMPARE(uvSelection(mesh), QStringLiteral("0.0 0.2 1.3 2.1"));

    // The grid has faces 0 to 3, so face 7 is refused with -1, as is a click on a locked mesh.
    QCOMPARE(clickSelectUV(mesh, 7, 0, false), -1);
    mesh->setLocked(true);
    QCOMPARE(clickSelectUV(mesh, 0, 1, false), -1);
}

void tst_KZMeshUVSelection::region_data()
{
    QTest::addColumn<QString>("shape");
    QTest::addColumn<QString>("held");
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<bool>("selectedBefore");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("step");
    // The left half of UV space holds the corners of faces 0 and 2 and the left corners of 1, 3
    // on the middle line. Before: corner 3.2 (the top right) selected, or nothing.
    // Corners on the line x = 0.5 lie on the rectangle's border (which counts) and inside the lasso.
    const QRectF left(-0.25, -0.25, 0.75, 1.5);
    // Reaches x = 0.75, between the middle line and the right edge, so the lasso has the corners
    // at 0.5 well inside and takes the same twelve as the rectangle ending at 0.5.
    const QRectF wideLeft(-0.25, -0.25, 1.0, 1.5);
    const QRectF empty(2, 2, 1, 1);
    const QString leftCorners = QStringLiteral("0.0 0.1 0.2 0.3 1.0 1.3 2.0 2.1 2.2 2.3 3.0 3.3");
    QTest::newRow("rect, replace") << "rect" << "" << left << true << leftCorners << true << true;
    QTest::newRow("lasso, replace") << "lasso" << "" << wideLeft << true << leftCorners << true << true;
    QTest::newRow("rect, add") << "rect" << "shift" << left << true
                               << QStringLiteral("0.0 0.1 0.2 0.3 1.0 1.3 2.0 2.1 2.2 2.3 3.0 3.2 3.3")
                               << true << true;
    QTest::newRow("rect, remove") << "rect" << "ctrl shift" << left << true << "3.2" << true << true;
    // The result tells whether the area held a corner, not whether the selection changed: here it
    // is false although 3.2 is cleared and a step is pushed.
    QTest::newRow("empty, replace: clears") << "lasso" << "" << empty << true << "" << false << true;
    QTest::newRow("empty, replace, nothing selected") << "lasso" << "" << empty << false << ""
                                                      << false << false;
    // With shift held a step is pushed even though nothing is added, unlike the replace of an
    // already empty selection above.
    QTest::newRow("empty, add: empty step") << "rect" << "shift" << empty << true << "3.2" << false
                                            << true;
}

void tst_KZMeshUVSelection::region()
{
    QFETCH(QString, shape);
    QFETCH(QString, held);
    QFETCH(QRectF, area);
    QFETCH(bool, selectedBefore);
    QFETCH(QString, after);
    QFETCH(bool, result);
    QFETCH(bool, step);
    KZMeshNode *mesh = uvGrid();
    if (selectedBefore)
        mesh->setCornerFlags(3, 2, KZFace::CornerSelected);
    const QString before = uvSelection(mesh);
    const int stepsBefore = steps();
    KZKeyboard::Override keyboard(kzscene::heldKeys(held));
    // QPolygonF makes a closed polygon of the rectangle, so both shapes share the area column.
    const bool inside = shape == QLatin1String("rect") ? rectSelectUV(area)
                                                       : lassoSelectUV(QPolygonF(area));
    QCOMPARE(inside, result);
    QCOMPARE(uvSelection(mesh), after);
    QCOMPARE(steps(), stepsBefore + (step ? 1 : 0));
    if (step) {
        QCOMPARE(m_doc->stack()->undoText(), shape == QLatin1String("rect")
                                                 ? QStringLiteral("Rect Select")
                                                 : QStringLiteral("Lasso Select"));
        m_doc->stack()->undo();
        QCOMPARE(uvSelection(mesh), before);
    }
}

// Faces of one or two corners have no UV area: regions and brushes pass them by, only the exact
// UV lookup reaches them.
void tst_KZMeshUVSelection::lineAndPointFacesOnlyByExactUV()
{
    KZMeshNode *mesh = uvGrid();
    const int line = kzmesh::addFace(*mesh, {0, 1});
    const Vector2 uvs[4] = {{0, 0}, {0.5f, 0}, {}, {}};
    mesh->setFaceUVs(line, uvs);
    kzmesh::updated(mesh);
    // The rectangle ends at 0.25 and contains UV (0, 0), where corner 0 of the quad and corner 0
    // of the line both lie; only the quad's is taken.
    QVERIFY(rectSelectUV(QRectF(-0.25, -0.25, 0.5, 0.5)));
    QCOMPARE(uvSelection(mesh), QStringLiteral("0.0"));
    KZPickStruct brush;
    brush.radius = 0.1f;
    pickHotUVsThrough(nullptr, 0, 0, brush);
    QCOMPARE(brush.hitCount, 1u);
    // Zero flags mean the line's corner was neither selected by the rectangle nor marked hot by
    // the brush.
    QCOMPARE(mesh->faceAt(line)->cornerFlags[0], quint8(0));
    selectUVsAt(Vector2(0, 0), true);
    QCOMPARE(uvSelection(mesh), QStringLiteral("0.0 %1.0").arg(line));
}

void tst_KZMeshUVSelection::brushMarksCornersWithinRadius()
{
    KZMeshNode *mesh = uvGrid();
    KZMeshNode *other = uvGrid();
    other->setSelected(false);
    mesh->setSelected(true);  // adding the second mesh left only that one selected
    mesh->setLocked(true);  // locked meshes are marked too
    KZPickStruct brush;
    // The values 0.25, 0.5 and 0.75 are exact in binary, so the distance equals the radius with no
    // rounding to blur the test.
    brush.radius = 0.25f;
    // (0.75, 0.5) is 0.25 from the corners at (0.5, 0.5) and (1, 0.5): on the radius, not inside.
    pickHotUVsThrough(nullptr, 0.75f, 0.5f, brush);
    QCOMPARE(brush.hitCount, 0u);
    // Now the centre is 0.24 away and its four corners are hit, while the corners at (1, 0.5) are
    // 0.26 away and stay out.
    pickHotUVsThrough(nullptr, 0.74f, 0.5f, brush);
    QCOMPARE(brush.hitCount, 4u);
    QVERIFY(mesh->faceAt(3)->cornerFlags[0] & KZFace::CornerHot);
    // The other grid has the same UVs but is not selected, so the brush leaves it alone.
    QCOMPARE(other->faceAt(3)->cornerFlags[0], quint8(0));
}

void tst_KZMeshUVSelection::unselectAllKeepsLockedMeshes()
{
    KZMeshNode *open = uvGrid();
    KZMeshNode *hidden = uvGrid();
    KZMeshNode *locked = uvGrid();
    const int before = steps();
    // With no corner selected the call must not push an empty step.
    unselectAllUV();
    QCOMPARE(steps(), before);
    for (KZMeshNode *mesh : {open, hidden, locked})
        mesh->setCornerFlags(1, 1, KZFace::CornerSelected);
    hidden->setVisible(false);
    hidden->setSelected(false);
    locked->setLocked(true);
    unselectAllUV();
    // A single step covers both cleared meshes. Being hidden and unselected does not spare a mesh;
    // only the locked one keeps its corner.
    QCOMPARE(steps(), before + 1);
    QCOMPARE(m_doc->stack()->undoText(), QStringLiteral("UnSelect All UV"));
    QCOMPARE(uvSelection(open), QString());
    QCOMPARE(uvSelection(hidden), QString());
    QCOMPARE(uvSelection(locked), QStringLiteral("1.1"));
}

KZ_TEST(tst_KZMeshUVSelection)
#include "tst_kzmeshuvselection.moc"
