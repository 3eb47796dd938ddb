/*
 * Exercises KZToolNormal on a flat 3 x 3 grid whose corner normals are held in a KZTagNormal.
 * Clicks and strokes in the front view select elements, the selection marks face corners in the
 * tag, and drags on the handle turn the normals of those corners and commit one undo macro. The
 * tests read the outcome back from the tag's records, the mesh normals, the handle and the undo
 * stack. A frame is run after most input, since the mesh normals catch up at the next update. The
 * dock tests skip the mouse and call the tool's navigation events directly.
 */
#include "kztest.h"
#include "kznear.h"

#include "kzfrontview.h"
#include "modifiers/kzmodfixtures.h"

#include "app/kzkeyboard.h"
#include "modifiers/kzmodanchornode.h"
#include "render/kzmainbox.h"
#include "render/kzopenglcontainer.h"
#include "rig/kztagnormal.h"
#include "scene/kzselectionmodes.h"
#include "tools/kztoolhandle.h"
#include "tools/kztoolmesh.h"
#include "tools/kztoolnormal.h"
#include "tools/kztoolwidget.h"
#include "undo/kztagcommands.h"

#include "widgets/material/qtmaterialsnackbar.h"
#include <QUndoStack>

#include <cmath>
#include <memory>

using zvm::Quaternion;
using zvm::Vector3;

namespace {

// The direction a corner shows: its automatic normal, turned by the corner's rotation (the mesh
// node is not rotated in these tests).
Vector3 shownNormal(const KZFaceNormalData &record, const KZFace &face, int c)
{
    // The stored value is read just for Rotated corners.
    if (record.cornerMode[c] != KZFaceNormalData::Rotated)
        return record.automaticNormal(c, face);
    // Not a unit rotation, though the type suggests it: x, y and z hold the axis and w holds the
    // angle in radians. setRotate() turns that into a real quaternion.
    const Quaternion &value = record.cornerValue[c];
    Quaternion q;
    q.setRotate(value.x, value.y, value.z, value.w);
    return record.automaticNormal(c, face) * q;
}

// Looks at the four stored corner values whatever their mode, so a NaN left in an unused corner is
// found as well.
bool finite(const KZFaceNormalData &record)
{
    for (int c = 0; c < 4; ++c) {
        const Quaternion &v = record.cornerValue[c];
        if (!std::isfinite(v.w) || !std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return false;
    }
    return true;
}

// Compares face index, modes and values without tolerance. The selection marks are left out on
// purpose: undo restores the edit but keeps the marks, and this must still report equal records.
bool sameEdit(const KZFaceNormalData &a, const KZFaceNormalData &b)
{
    if (a.faceIndex != b.faceIndex)
        return false;
    for (int c = 0; c < 4; ++c) {
        const Quaternion &p = a.cornerValue[c];
        const Quaternion &q = b.cornerValue[c];
        if (a.cornerMode[c] != b.cornerMode[c] || p.w != q.w || p.x != q.x || p.y != q.y || p.z != q.z)
            return false;
    }
    return true;
}

// Factor from degrees to radians, the unit in which corner angles are stored.
constexpr float kDeg = float(M_PI) / 180.0f;

} // namespace

// The fixture holds one front view, one tool, and one grid with its tag, built anew for each test
// and data row. Input goes through click() and drag(), results come back through marks(), steps()
// and lastStep().
class tst_KZToolNormal : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void selectionMarksCorners_data();
    void selectionMarksCorners();
    void emptyClickClearsSelectionAndMarks();
    void emptyRegionClearsMarksAndHidesHandle_data();
    void emptyRegionClearsMarksAndHidesHandle();
    void flowStrokeLeavesHandleHidden();
    void altClickOnLockedMeshAdjustsRadius();
    void modifierMeshIsClickedNotHovered();
    void worldOffTurnsHandleToMesh();

    void ySphereShiftSnaps_data();
    void ySphereShiftSnaps();
    void returningDragCommitsAngleZero();
    void xArrowTiltsTip();
    void undoRestoresCornersKeepsMarks();
    void sharedFaceGivesTwoEqualCommands();
    void fixedCornersStay();
    void nothingCollectedCommitsNothing();
    void dockDrag_data();
    void dockDrag();
    void optionPanelHandleFlags();

private:
    void frame() { m_front.frame(); }
    QPointF pixelOf(const Vector3 &world) const { return m_front.pixelOf(world); }
    QPointF vertexPixel(int v) const { return pixelOf(m_mesh->vertexPosition(v)); }
    QPointF partPixel(KZToolHandle::PartMesh part) const;
    void click(const QPointF &at, const QString &held = QString());
    void drag(const QPointF &from, const QPointF &to, const QString &held = QString());
    // "face.corner" of every marked corner, in face order.
    QStringList marks() const;
    int steps() const { return m_front.steps(); }
    QString lastStep() const { return m_front.lastStep(); }
    // The newest command as long as nothing has been undone. With no steps the index is -1, for
    // which QUndoStack::command() returns null.
    const QUndoCommand *lastCommand() const { return m_front.doc->stack()->command(steps() - 1); }
    QStringList notices() const { return m_front.doc->window->snackbar()->messages(); }

    kzfront::FrontView m_front;
    std::unique_ptr<KZToolNormal> m_tool;
    // Plain pointers that the fixture does not delete. init() sets both again before each test;
    // between cleanup() and the next init() they must not be used.
    KZMeshNode *m_mesh = nullptr;
    KZTagNormal *m_tag = nullptr;
};

void tst_KZToolNormal::init()
{
    m_tool = std::make_unique<KZToolNormal>();
    // The tool is set up before the view is opened with it.
    m_tool->setup();
    QVERIFY(m_front.open(m_tool.get()));
    QCOMPARE(m_front.doc->solution()->currentView(), m_front.view);
    m_mesh = m_front.addMesh();
    // A 3 x 3 grid centred on the origin: vertex i + 4 j at (-30 + 20 i, -30 + 20 j, 0), face
    // i + 3 j with corners (i + 4 j, i + 1 + 4 j, i + 1 + 4 (j + 1), i + 4 (j + 1)).
    kzfront::addGrid(m_mesh, 3, -30.0f, -30.0f);
    m_tag = new KZTagNormal;
    m_mesh->appendTag(m_tag);
    // The tag was attached after the grid had been filled. Marking the mesh dirty and running a
    // frame brings its records up to date, one for each of the 3 x 3 faces, and the tests index
    // them by face.
    m_mesh->setDirty(KZMeshNode::DirtyAll);
    m_front.frame();
    QCOMPARE(m_tag->faceRecordCount(), 9);
}

void tst_KZToolNormal::cleanup()
{
    // The view goes first because it was opened with the tool's raw pointer.
    m_front.close();
    m_tool.reset();
}

QPointF tst_KZToolNormal::partPixel(KZToolHandle::PartMesh part) const
{
    return kzfront::partPixel(m_tool->handle(), part);
}

void tst_KZToolNormal::click(const QPointF &at, const QString &held)
{
    // Keys named in held stay down until the method returns, so the frame below still sees them.
    KZKeyboard::Override keyboard(kzfront::heldKeys(held));
    viewtest::click(m_front.view, at);
    frame();
}

void tst_KZToolNormal::drag(const QPointF &from, const QPointF &to, const QString &held)
{
    KZKeyboard::Override keyboard(kzfront::heldKeys(held));
    viewtest::drag(m_front.view, from, to);
    frame();
}

// Reads the marks from the tag's records rather than from the tool, so it shows what was really
// written there.
QStringList tst_KZToolNormal::marks() const
{
    QStringList out;
    for (int f = 0; f < m_tag->faceRecordCount(); ++f) {
        for (int c = 0; c < 4; ++c) {
            if (m_tag->faceRecords().at(f).cornerSelected[c])
                out << QStringLiteral("%1.%2").arg(f).arg(c);
        }
    }
    return out;
}

// --- Selection and marks ----------------------------------------------------------------------------

void tst_KZToolNormal::selectionMarksCorners_data()
{
    QTest::addColumn<bool>("onFace");
    QTest::addColumn<QStringList>("marked");
    // Vertex 5 is corner 2 of face 0, 3 of face 1, 1 of face 3 and 0 of face 4.
    QTest::newRow("vertex 5: one corner of each of its four faces")
        << false << QStringList({"0.2", "1.3", "3.1", "4.0"});
    QTest::newRow("middle face: its four corners only") << true << QStringList({"4.0", "4.1", "4.2", "4.3"});
}

void tst_KZToolNormal::selectionMarksCorners()
{
    QFETCH(bool, onFace);
    QFETCH(QStringList, marked);
    // The origin is the middle of face 4, which spans -10 to 10 in x and y. Vertex 5 is i = 1, j =
    // 1 and stands at (-10, -10).
    click(onFace ? pixelOf({0.0f, 0.0f, 0.0f}) : vertexPixel(5));
    QCOMPARE(lastStep(), onFace ? QStringLiteral("Select Face") : QStringLiteral("Select Vertex"));
    QCOMPARE(marks(), marked);
    QVERIFY(m_tool->handle()->isVisible());
    QCOMPARE(m_tool->handle()->flags(), 19u);
}

void tst_KZToolNormal::emptyClickClearsSelectionAndMarks()
{
    click(vertexPixel(5));
    QCOMPARE(marks().size(), 4);
    // The grid ends at 30 on both axes, so nothing lies under this pixel.
    click(pixelOf({100, 100, 0}));
    QCOMPARE(lastStep(), QStringLiteral("UnSelectAll"));
    QVERIFY(marks().isEmpty());
    QVERIFY(!(m_mesh->vertexAt(5)->flags & KZVertex::Selected));
    QVERIFY(!m_tool->handle()->isVisible());
}

void tst_KZToolNormal::emptyRegionClearsMarksAndHidesHandle_data()
{
    QTest::addColumn<int>("shape");
    QTest::newRow("rectangle") << int(KZSelectionModes::SquareSelect);
    QTest::newRow("lasso") << int(KZSelectionModes::LassoSelect);
    QTest::newRow("brush") << int(KZSelectionModes::BrushSelect);
}

// Face 4 is selected first, so there are four marks and a visible handle to take away. An empty
// rectangle, lasso or brush stroke must then clear them just as an empty click does.
void tst_KZToolNormal::emptyRegionClearsMarksAndHidesHandle()
{
    QFETCH(int, shape);
    click(pixelOf({0.0f, 0.0f, 0.0f}));
    QCOMPARE(marks().size(), 4);
    m_front.doc->solution()->editFilter()->shape = shape;
    // Kept small so that the brush, too, stays off the grid.
    m_tool->setRadius(5.0f);
    // Beside the grid: the shape catches nothing.
    const QPointF a = pixelOf({60, 60, 0});
    const QPointF b = pixelOf({80, 80, 0});
    viewtest::press(m_front.view, a, Qt::LeftButton);
    // Going round the corner instead of straight to b gives the lasso an area; a straight path
    // would enclose nothing.
    viewtest::move(m_front.view, QPointF(b.x(), a.y()), Qt::LeftButton);
    viewtest::move(m_front.view, b, Qt::LeftButton);
    viewtest::release(m_front.view, b, Qt::LeftButton);
    frame();
    QVERIFY(marks().isEmpty());
    QVERIFY(!(m_mesh->faceAt(4)->flags & KZFace::Selected));
    QVERIFY(!m_tool->isHandleShown());
    QVERIFY(!m_tool->handle()->isVisible());
    QVERIFY(!m_tool->isEditing());
}

// Alt and a press on a vertex of an unlocked mesh start a flow selection. The stroke changes the
// selection but hides the handle, and running a frame must not bring it back by itself.
void tst_KZToolNormal::flowStrokeLeavesHandleHidden()
{
    click(vertexPixel(5));
    QVERIFY(m_tool->handle()->isVisible());
    {
        // The block ends the Alt override before the checks and the next frame.
        KZKeyboard::Override alt(Qt::AltModifier);
        viewtest::press(m_front.view, vertexPixel(0), Qt::LeftButton);
        QVERIFY(m_tool->isFlowSelecting());
        viewtest::move(m_front.view, vertexPixel(1), Qt::LeftButton);
        viewtest::release(m_front.view, vertexPixel(1), Qt::LeftButton);
    }
    QCOMPARE(lastStep(), QStringLiteral("Flow Select"));
    QVERIFY(m_mesh->vertexAt(0)->flags & KZVertex::Selected);
    QVERIFY(!m_tool->handle()->isVisible());
    frame();
    QVERIFY(!m_tool->handle()->isVisible());
    // The next placement shows it again, and the marks follow the selection.
    m_tool->updateHandle();
    QVERIFY(m_tool->handle()->isVisible());
    // Vertex 0 belongs to face 0 alone, as its corner 0.
    QVERIFY(marks().contains(QStringLiteral("0.0")));
}

// The same Alt press as in the flow stroke, but the locked mesh offers nothing to pick, so the
// drag sets the brush radius instead.
void tst_KZToolNormal::altClickOnLockedMeshAdjustsRadius()
{
    m_mesh->setLocked(true);
    KZKeyboard::Override alt(Qt::AltModifier);
    viewtest::press(m_front.view, vertexPixel(5), Qt::LeftButton);
    QVERIFY(m_tool->isRadiusAdjusting());
    QVERIFY(!m_tool->isFlowSelecting());
    viewtest::move(m_front.view, vertexPixel(5) + QPointF(30, 40), Qt::LeftButton);
    // The radius is the pixel distance from the press: the root of 30 * 30 + 40 * 40 is 50.
    QCOMPARE(m_tool->brushCircle()->radius(), 50.0f);
    viewtest::release(m_front.view, vertexPixel(5) + QPointF(30, 40), Qt::LeftButton);
    QVERIFY(!m_tool->isRadiusAdjusting());
}

void tst_KZToolNormal::modifierMeshIsClickedNotHovered()
{
    // An anchor box is a mesh only its modifier holds. Bone A runs from the origin down -z; its
    // box ends are seen edge-on by the front camera.
    m_mesh->setSelected(false);
    auto *skeleton = new KZBoneContainer;
    m_front.doc->project()->addNode(skeleton);
    KZBone *bone = kzmod::addBone(skeleton, QStringLiteral("A"), Vector3());
    KZMeshNode *skin = m_front.doc->addMesh(QStringLiteral("Skin"));
    skin->appendVertex({0.0f, 0.0f, -50.0f});
    skin->appendVertex({10.0f, 0.0f, -50.0f});
    skin->appendVertex({0.0f, 10.0f, -50.0f});
    kzmod::addFace(skin, {0, 1, 2});
    auto *anchor = new KZModAnchorNode;
    KZMeshNode *box = anchor->addBone(bone, false);
    kzmod::chain(*m_front.doc, skin, {anchor});
    anchor->updateAnchors();
    // The modifier is selected in place of the skin, so the box it holds is what a click can
    // reach.
    skin->setSelected(false);
    anchor->setSelected(true);
    kzpick::prepare(box, m_front.camera);
    // Counts the hovered vertices and edges of the box. Entries in the vertex list may be null and
    // are skipped.
    const auto hot = [box] {
        int count = 0;
        for (const KZVertex *vertex : box->vertices())
            count += vertex && (vertex->flags & KZVertex::Hot) ? 1 : 0;
        for (const KZEdge *edge : box->edges())
            count += (edge->flags & KZEdge::Hot) ? 1 : 0;
        return count;
    };
    const QPointF at = pixelOf({37.5f, 0.0f, 25.0f});
    // A move without a button is a hover, and it must leave the box unmarked. The click at the
    // very same pixel below does select, which shows that the pixel was on target.
    viewtest::move(m_front.view, at, Qt::NoButton);
    QCOMPARE(hot(), 0);
    click(at);
    kzpick::prepare(box, m_front.camera);
    QCOMPARE(lastStep(), QStringLiteral("Select Edge"));
    QVERIFY(box->hasSelection(true, true, true));
}

void tst_KZToolNormal::worldOffTurnsHandleToMesh()
{
    m_mesh->rotation.setRotate(0.0f, 0.0f, 1.0f, 30.0f * kDeg);
    // The handle takes its local orientation from a node, so the mesh is made the current one
    // before world space is turned off.
    m_front.doc->solution()->setCurrentNode(m_mesh);
    click(vertexPixel(5));
    QVERIFY(m_tool->handle()->orientation().isIdentity());
    m_tool->setWorldSpace(false);
    const Quaternion q = m_tool->handle()->orientation();
    // q and -q are the same rotation, so the sign of the dot product is dropped. A value above
    // 0.9999 means the two differ by less than about 1.6 degrees.
    QVERIFY(std::fabs(q.dot(m_mesh->rotation)) > 0.9999f);
    m_tool->setWorldSpace(true);
    QVERIFY(m_tool->handle()->orientation().isIdentity());
}

// --- Drags and the commit ----------------------------------------------------------------------------

void tst_KZToolNormal::ySphereShiftSnaps_data()
{
    QTest::addColumn<int>("pixels");
    QTest::addColumn<float>("degrees");
    QTest::newRow("70 px: 20.05 degrees, snapped to 15") << 70 << 15.0f;
    QTest::newRow("40 px: 11.46 degrees, snapped to 0") << 40 << 0.0f;
}

// A pixel turns the normal by 0.005 radians: 70 pixels give 0.35, which is 20.05 degrees. Shift
// cuts down to a multiple of 15 and does not round, as 11.46 becomes 0 although 15 is nearer.
void tst_KZToolNormal::ySphereShiftSnaps()
{
    QFETCH(int, pixels);
    QFETCH(float, degrees);
    click(vertexPixel(5));
    // The grid is flat, so this one normal serves as the start value for all four corners at
    // vertex 5.
    const Vector3 before = m_mesh->faceAt(4)->normals[0];
    const QPointF from = partPixel(KZToolHandle::SphereYMesh);
    drag(from, from + QPointF(pixels, 0), QStringLiteral("shift"));
    QCOMPARE(lastStep(), QStringLiteral("Edit Normal"));
    // One child command for each of the four marked corners.
    QCOMPARE(lastCommand()->childCount(), 4);
    QCOMPARE(m_tool->statusText(), QString::asprintf("%.2f", double(degrees)));
    Quaternion q;
    q.setRotate(0.0f, 1.0f, 0.0f, degrees * kDeg);
    const Vector3 want = before * q;
    for (const char *corner : {"0.2", "1.3", "3.1", "4.0"}) {
        // Splits "0.2" into face 0 and corner 2.
        const QStringList fc = QString::fromLatin1(corner).split(QLatin1Char('.'));
        const KZFaceNormalData &record = m_tag->faceRecords().at(fc.at(0).toInt());
        const int c = fc.at(1).toInt();
        QCOMPARE(int(record.cornerMode[c]), int(KZFaceNormalData::Rotated));
        // w is the stored angle in radians, so the expected degrees are converted first.
        QVERIFY2(std::fabs(record.cornerValue[c].w - degrees * kDeg) < 1e-4f, corner);
        QVERIFY2(kztest::within(shownNormal(record, *m_mesh->faceAt(fc.at(0).toInt()), c), want, 1e-4f), corner);
        // The mesh's own normals follow at its next update.
        QVERIFY2(kztest::within(m_mesh->faceAt(fc.at(0).toInt())->normals[c], want, 1e-4f), corner);
    }
    // Corners away from vertex 5 keep their automatic normals.
    QCOMPARE(int(m_tag->faceRecords().at(4).cornerMode[2]), int(KZFaceNormalData::Automatic));
}

// Drags from the vertex, where the handle stands, and returns to the press pixel. The edit is
// still committed: the corner becomes Rotated with an angle of 0, which shows the same direction
// as the automatic normal.
void tst_KZToolNormal::returningDragCommitsAngleZero()
{
    click(vertexPixel(5));
    const int stepsBefore = steps();
    const QPointF at = vertexPixel(5);
    viewtest::press(m_front.view, at, Qt::LeftButton);
    viewtest::move(m_front.view, at + QPointF(40, 0), Qt::LeftButton);
    viewtest::move(m_front.view, at, Qt::LeftButton);
    viewtest::release(m_front.view, at, Qt::LeftButton);
    frame();
    QCOMPARE(steps(), stepsBefore + 1);
    QCOMPARE(lastStep(), QStringLiteral("Edit Normal"));
    const KZFaceNormalData &record = m_tag->faceRecords().at(4);
    QCOMPARE(int(record.cornerMode[0]), int(KZFaceNormalData::Rotated));
    QCOMPARE(record.cornerValue[0].w, 0.0f);
    QVERIFY(kztest::within(m_mesh->faceAt(4)->normals[0], record.automaticNormal(0, *m_mesh->faceAt(4)), 1e-5f));
}

void tst_KZToolNormal::xArrowTiltsTip()
{
    click(vertexPixel(5));
    const Vector3 n = m_mesh->faceAt(4)->normals[0];
    const QPointF from = partPixel(KZToolHandle::ArrowXMesh);
    const QPointF to = from + QPointF(40, 25);
    // Uses whole pixels and the plane through the orbit target, and is worked out before the drag
    // starts.
    const Vector3 world = m_front.camera->screenToPlane(int(to.x()), int(to.y()), m_front.camera->target())
                          - m_front.camera->screenToPlane(int(from.x()), int(from.y()), m_front.camera->target());
    drag(from, to);
    QCOMPARE(lastStep(), QStringLiteral("Edit Normal"));
    QVERIFY(world.x > 1.0f);
    // The tip moves 0.1 per world unit along the handle's X axis only.
    const Vector3 want = (n + Vector3(0.1f * world.x, 0.0f, 0.0f)).normalized();
    const KZFaceNormalData &record = m_tag->faceRecords().at(4);
    QVERIFY2(kztest::within(shownNormal(record, *m_mesh->faceAt(4), 0), want, 1e-4f),
             zvm::describe(shownNormal(record, *m_mesh->faceAt(4), 0)) + " != " + zvm::describe(want));
    // For an arrow the status shows the distance moved along the axis, not the angle that results.
    QCOMPARE(m_tool->statusText(), QString::asprintf("%.2f", double(world.x)));
}

void tst_KZToolNormal::undoRestoresCornersKeepsMarks()
{
    // Vertex 5's corners, one of them already turned.
    m_tag->faceNormal(1)->cornerMode[3] = KZFaceNormalData::Rotated;
    // 0.3 radians about the x axis; the constructor takes w first.
    m_tag->faceNormal(1)->cornerValue[3] = Quaternion(0.3f, 1.0f, 0.0f, 0.0f);
    m_mesh->setDirty(KZMeshNode::DirtyGeometry | KZMeshNode::DirtyNormals);
    frame();
    // A copy taken after the frame, so it holds the prepared state with the one turned corner and
    // is not touched by the drag.
    const QVector<KZFaceNormalData> before = m_tag->faceRecords();
    click(vertexPixel(5));
    const QPointF from = partPixel(KZToolHandle::SphereYMesh);
    drag(from, from + QPointF(70, 0));
    QCOMPARE(lastStep(), QStringLiteral("Edit Normal"));
    // Proves that the drag changed the turned corner, without which the comparison after undo
    // would say nothing.
    QVERIFY(!sameEdit(m_tag->faceRecords().at(1), before.at(1)));
    m_front.doc->stack()->undo();
    frame();
    for (int f = 0; f < before.size(); ++f) {
        const KZFaceNormalData &now = m_tag->faceRecords().at(f);
        QVERIFY2(sameEdit(now, before.at(f)), qPrintable(QString::number(f)));
    }
    // Undo gives back modes and values but leaves the corners of the selected vertex marked.
    QCOMPARE(marks(), QStringList({"0.2", "1.3", "3.1", "4.0"}));
}

void tst_KZToolNormal::sharedFaceGivesTwoEqualCommands()
{
    // Vertices 5 and 6 share faces 1 and 4.
    click(vertexPixel(5));
    click(vertexPixel(6), QStringLiteral("shift"));
    const QPointF from = partPixel(KZToolHandle::SphereYMesh);
    drag(from, from + QPointF(60, 0));
    QCOMPARE(lastStep(), QStringLiteral("Edit Normal"));
    QVector<int> onFace4;
    // The tool keeps one record per marked corner. Vertices 5 and 6 have four each, so face 4
    // turns up twice, once as corner 0 and once as corner 1.
    for (int i = 0; i < m_tool->editRecords().size(); ++i) {
        if (m_tool->editRecords().at(i).face == 4)
            onFace4 << i;
    }
    QCOMPARE(onFace4.size(), 2);
    QCOMPARE(m_tool->editRecords().at(onFace4.at(0)).corner, 0);
    QCOMPARE(m_tool->editRecords().at(onFace4.at(1)).corner, 1);
    const QUndoCommand *macro = lastCommand();
    QCOMPARE(macro->childCount(), m_tool->editRecords().size());
    // The macro's children follow the order of the edit records, so a record index also finds its
    // command. The cast gives null for a command of another type.
    const auto *first = dynamic_cast<const editNormalCommand *>(macro->child(onFace4.at(0)));
    const auto *second = dynamic_cast<const editNormalCommand *>(macro->child(onFace4.at(1)));
    QVERIFY(first && second);
    // Each command holds the state of the whole face, with both corners changed. Since the two
    // agree, their order within the macro makes no difference.
    QVERIFY(sameEdit(first->before(), second->before()));
    QVERIFY(sameEdit(first->after(), second->after()));
    QCOMPARE(first->after().faceIndex, 4);
    QCOMPARE(int(first->after().cornerMode[0]), int(KZFaceNormalData::Rotated));
    QCOMPARE(int(first->after().cornerMode[1]), int(KZFaceNormalData::Rotated));
}

void tst_KZToolNormal::fixedCornersStay()
{
    KZFaceNormalData *record = m_tag->faceNormal(4);
    record->cornerMode[0] = KZFaceNormalData::Fixed;
    // For this Fixed corner the value (0.6, 0, 0.8) sits in x, y and z.
    record->cornerValue[0] = Quaternion(0.0f, 0.6f, 0.0f, 0.8f);
    click(vertexPixel(5));
    // Vertex 5 touches four corners, and the fixed one is not collected for editing.
    QCOMPARE(m_tool->editRecords().size(), 3);
    const QPointF from = partPixel(KZToolHandle::SphereYMesh);
    drag(from, from + QPointF(60, 0));
    QCOMPARE(lastStep(), QStringLiteral("Edit Normal"));
    QCOMPARE(int(record->cornerMode[0]), int(KZFaceNormalData::Fixed));
    QCOMPARE(m_tag->faceRecords().at(4).cornerValue[0].x, 0.6f);
    QCOMPARE(m_tag->faceRecords().at(4).cornerValue[0].z, 0.8f);
    QCOMPARE(int(m_tag->faceRecords().at(0).cornerMode[2]), int(KZFaceNormalData::Rotated));
}

// The handle can still be grabbed when no corner was collected, but the drag must end without an
// undo step and leave the tool in neither the editing nor the dragging state.
void tst_KZToolNormal::nothingCollectedCommitsNothing()
{
    // Every corner at vertex 5 is fixed: nothing to edit there.
    for (const auto &fc : {qMakePair(0, 2), qMakePair(1, 3), qMakePair(3, 1), qMakePair(4, 0)})
        m_tag->faceNormal(fc.first)->cornerMode[fc.second] = KZFaceNormalData::Fixed;
    click(vertexPixel(5));
    QVERIFY(notices().contains(QStringLiteral("Normal Selection not found.")));
    QVERIFY(m_tool->editRecords().isEmpty());
    const int stepsBefore = steps();
    const QPointF from = partPixel(KZToolHandle::SphereYMesh);
    drag(from, from + QPointF(70, 0));
    QCOMPARE(steps(), stepsBefore);
    QVERIFY(!m_tool->isEditing());
    QVERIFY(!m_tool->isDragging());
}

void tst_KZToolNormal::dockDrag_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<bool>("commits");
    QTest::newRow("two spheres: no single axis, nothing written") << (0x40 | 0x80) << false;
    QTest::newRow("three spheres: about the view direction") << (0x40 | 0x80 | 0x100) << true;
}

// Sends the drag straight to the tool's navigation events, with the handle parts given as bits.
// Two spheres at once define no single axis, so that drag runs its course without a change; three
// together turn about the view direction and commit.
void tst_KZToolNormal::dockDrag()
{
    QFETCH(int, bits);
    QFETCH(bool, commits);
    m_front.doc->solution()->setCurrentNode(m_mesh);
    click(vertexPixel(5));
    const int stepsBefore = steps();
    const QPoint press(50, 50);
    m_tool->navigationPressEvent(Qt::LeftButton, press, bits, 0, nullptr);
    QVERIFY(m_tool->isEditing());
    // The press alone collects the four corners at vertex 5, before anything moves.
    QCOMPARE(m_tool->editRecords().size(), 4);
    m_tool->navigationMoveEvent(Qt::LeftButton, press + QPoint(30, 0), bits, 0, nullptr);
    QVERIFY(m_tool->isHandleDragging());
    // Checked in the middle of the drag, for the row without an axis as well, so that an undefined
    // axis cannot put NaN into the tag.
    for (const KZFaceNormalData &record : m_tag->faceRecords())
        QVERIFY(finite(record));
    m_tool->navigationReleaseEvent(Qt::LeftButton, press + QPoint(30, 0), bits, 0, nullptr);
    QVERIFY(!m_tool->isEditing());
    QCOMPARE(steps(), stepsBefore + (commits ? 1 : 0));
    const KZFaceNormalData &record = m_tag->faceRecords().at(4);
    if (!commits) {
        QCOMPARE(int(record.cornerMode[0]), int(KZFaceNormalData::Automatic));
        return;
    }
    QCOMPARE(lastStep(), QStringLiteral("Edit Normal"));
    QCOMPARE(int(record.cornerMode[0]), int(KZFaceNormalData::Rotated));
    // The front camera looks along the normals: a turn about the view axis leaves them be.
    QVERIFY(kztest::within(shownNormal(record, *m_mesh->faceAt(4), 0), record.automaticNormal(0, *m_mesh->faceAt(4)), 1e-4f));
}

// A panel of its own is joined to the fixture's tool. From 19, which is 0x13, the circle button
// adds 0x08 to give 0x1B, and the shown button takes away 0x10 to leave 0x0B. Clicking both again
// returns to 19, so the two bits are independent.
void tst_KZToolNormal::optionPanelHandleFlags()
{
    kztoolwidget panel;
    panel.addTool(m_tool.get());
    auto *circle = panel.findChild<QAbstractButton *>(QStringLiteral("normal_check1"));
    auto *shown = panel.findChild<QAbstractButton *>(QStringLiteral("normal_check"));
    QVERIFY(circle && shown && circle->isEnabled());
    circle->click();
    QCOMPARE(m_tool->handle()->flags(), 0x1Bu);
    shown->click();
    QCOMPARE(m_tool->handle()->flags(), 0x0Bu);
    QVERIFY(!m_tool->isHandleEnabled());
    shown->click();
    circle->click();
    QCOMPARE(m_tool->handle()->flags(), 19u);
}

KZ_TEST(tst_KZToolNormal)
#include "tst_kztoolnormal.moc"
