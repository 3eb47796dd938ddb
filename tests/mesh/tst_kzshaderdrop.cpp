/*
 * Drops a material at a screen pixel with assignShaderToPickedFace() and checks which faces
 * receive it. A test builds a mesh, projects it for the front camera, turns a world point into a
 * pixel and drops there, then reads the undo stack and the shader index of each face. Shader index
 * -1 means no material. init() has to run first, since it supplies the document, the camera and
 * two materials.
 */
#include "kztest.h"

#include "kzmaterialfixture.h"
#include "kzpickfixture.h"

#include "mesh/kzmeshnode.h"
#include "mesh/kzmeshrecords.h"
#include "scene/kzcameranode.h"
#include "undo/kzmeshedit.h"

#include <QWidget>

using namespace kzpick;
using namespace kzscene;

namespace {

// Faces with the hot bit.
QList<int> hotFaces(const KZMeshNode *mesh)
{
    QList<int> hot;
    for (int f = 0; f < mesh->faceCount(); ++f) {
        if (mesh->faceAt(f) && (mesh->faceAt(f)->flags & KZFace::Hot))
            hot << f;
    }
    return hot;
}

// Builds expected values with one entry per face: repeated(10, 1) stands for ten faces on shader
// 1.
template<typename T>
QList<T> repeated(int n, const T &value)
{
    QList<T> list;
    for (int i = 0; i < n; ++i)
        list << value;
    return list;
}

} // namespace

class tst_KZShaderDrop : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dropAssignsTheWholeMeshInOneMacro();
    void lockedMeshGetsNothing();
    void primitiveResultGoesThroughThePrimitive_data();
    void primitiveResultGoesThroughThePrimitive();
    void modifierResultGoesToTheSourceMesh();
    void emptySpaceWritesNoHit();
    void onlyLiveMaterialsAreAssigned();

private:
    // A row of ten squares, 20 units wide each, projected for the front camera.
    KZMeshNode *tenSquares();

    std::unique_ptr<Document> m_doc;
    std::unique_ptr<QWidget> m_panel;
    std::unique_ptr<KZCameraNode> m_camera;
    // The checks rely on the order in which init() adds these two: m_first has shader index 0,
    // m_second has 1.
    KZBasicShaderNode *m_first = nullptr;
    KZBasicShaderNode *m_second = nullptr;
};

void tst_KZShaderDrop::init()
{
    m_doc = std::make_unique<Document>(kzscene::Headless);
    m_panel = std::make_unique<QWidget>();
    m_camera = frontCamera();
    m_first = addMaterial(*m_doc, *m_panel, QStringLiteral("first"));
    m_second = addMaterial(*m_doc, *m_panel, QStringLiteral("second"));
    // A failure here makes Qt Test skip the test function, so no test runs with other shader
    // indices than it expects.
    QCOMPARE(m_doc->project()->shaderCount(), 2);
}

void tst_KZShaderDrop::cleanup()
{
    // The panel was passed to addMaterial() together with the document, so it goes last. Plain
    // member destruction would run camera, panel, document instead.
    m_camera.reset();
    m_doc.reset();
    m_panel.reset();
}

KZMeshNode *tst_KZShaderDrop::tenSquares()
{
    KZMeshNode *mesh = m_doc->addMesh();
    // Square i starts at x = 20 i, so a drop at x = 50 lands between 40 and 60, in square 2.
    for (int i = 0; i < 10; ++i)
        addSquare(mesh, float(i) * 20.0f, 0.0f, 0.0f, 20.0f);
    prepare(mesh, m_camera.get());
    return mesh;
}

void tst_KZShaderDrop::dropAssignsTheWholeMeshInOneMacro()
{
    KZMeshNode *mesh = tenSquares();
    // The count before the drop is also the index of the command that the drop pushes, so
    // text(before) names that command.
    const int before = m_doc->stack()->count();
    const zvm::Vector2 at = pixel(m_camera.get(), {50, 10, 0});  // on face 2

    assignShaderToPickedFace(m_camera.get(), m_second, int(at.x), int(at.y));

    QCOMPARE(m_doc->stack()->count(), before + 1);
    QCOMPARE(m_doc->stack()->text(before), QStringLiteral("Assign Shader"));
    // One child per face, although the pixel touches only face 2: the pick selects the mesh, not a
    // single face.
    QCOMPARE(lastStepTexts(*m_doc), QStringList(repeated(10, QStringLiteral("Edit Face Topology"))));
    QCOMPARE(faceShaders(mesh), repeated(10, 1));
    QCOMPARE(hotFaces(mesh), QList<int>());
    QCOMPARE(mesh->dirty(), quint32(KZMeshNode::DirtyAll));

    // The ten edits are children of one macro, so a single undo takes them all back.
    m_doc->stack()->undo();
    QCOMPARE(faceShaders(mesh), repeated(10, -1));
}

void tst_KZShaderDrop::lockedMeshGetsNothing()
{
    KZMeshNode *mesh = tenSquares();
    mesh->setLocked(true);
    const int before = m_doc->stack()->count();
    const zvm::Vector2 at = pixel(m_camera.get(), {50, 10, 0});
    // Must precede the drop. Qt Test also fails the test if the announced message never appears,
    // so this line is a check too.
    QTest::ignoreMessage(QtDebugMsg, "no hit");  // the pick passes over locked meshes
    assignShaderToPickedFace(m_camera.get(), m_first, int(at.x), int(at.y));
    QCOMPARE(m_doc->stack()->count(), before);
    QCOMPARE(faceShaders(mesh), repeated(10, -1));
}

void tst_KZShaderDrop::primitiveResultGoesThroughThePrimitive_data()
{
    QTest::addColumn<bool>("locked");
    QTest::newRow("unlocked") << false;
    QTest::newRow("locked") << true;
}

void tst_KZShaderDrop::primitiveResultGoesThroughThePrimitive()
{
    QFETCH(bool, locked);
    auto *primitive = new TestPrimitive;
    m_doc->project()->addNode(primitive);
    KZMeshNode *result = primitive->outputMesh();
    addSquare(result, 0, 0, 0, 100);
    prepare(result, m_camera.get());
    // The lock is set on the primitive, not on its output mesh, and only after the result has been
    // prepared for picking.
    primitive->setLocked(locked);
    const int before = m_doc->stack()->count();
    const zvm::Vector2 at = pixel(m_camera.get(), {50, 50, 0});

    assignShaderToPickedFace(m_camera.get(), m_second, int(at.x), int(at.y));

    if (locked) {
        QCOMPARE(m_doc->stack()->count(), before);
        QCOMPARE(primitive->shaderIndex(), -1);
        return;
    }
    QCOMPARE(m_doc->stack()->count(), before + 1);
    QCOMPARE(m_doc->stack()->text(before), QStringLiteral("Assign Shader"));
    QCOMPARE(m_doc->stack()->command(before)->childCount(), 0);  // no macro
    // The index is kept on the primitive and also shows up in the face of its result.
    QCOMPARE(primitive->shaderIndex(), 1);
    QCOMPARE(faceShaders(result), QList<int>{1});
    QCOMPARE(result->dirty(), quint32(KZMeshNode::DirtyAll));
}

void tst_KZShaderDrop::modifierResultGoesToTheSourceMesh()
{
    KZMeshNode *source = m_doc->addMesh();
    addSquare(source, 0, 0, 0, 100);
    auto *modifier = new TestModifier;
    m_doc->solution()->beginMacro(QStringLiteral("Modifier"));
    m_doc->project()->insertModifier(source->item(), modifier, true);
    m_doc->solution()->endMacro();
    prepare(source, m_camera.get());  // its update empties the modifier's result
    // The result lies in front of the source, so the pick finds it first.
    KZMeshNode *result = modifier->outputMesh();
    addSquare(result, 0, 0, -10, 100);
    prepare(result, m_camera.get());
    const int before = m_doc->stack()->count();
    const zvm::Vector2 at = pixel(m_camera.get(), {50, 50, 0});

    assignShaderToPickedFace(m_camera.get(), m_first, int(at.x), int(at.y));

    QCOMPARE(m_doc->stack()->count(), before + 1);
    QCOMPARE(m_doc->stack()->text(before), QStringLiteral("Assign Shader"));
    // The drop hit the modifier's result, yet the source's own face carries the index.
    QCOMPARE(faceShaders(source), QList<int>{0});

    // A locked source mesh gets nothing.
    m_doc->stack()->undo();
    source->setLocked(true);
    // Preparing the source empties the result again, so the front square has to be added and
    // prepared once more before the second drop.
    prepare(source, m_camera.get());
    addSquare(result, 0, 0, -10, 100);
    prepare(result, m_camera.get());
    assignShaderToPickedFace(m_camera.get(), m_first, int(at.x), int(at.y));
    // Compares the index, not the count: the undone command stays on the stack for redo, so the
    // count is still before + 1.
    QCOMPARE(m_doc->stack()->index(), before);
    QCOMPARE(faceShaders(source), QList<int>{-1});
}

void tst_KZShaderDrop::emptySpaceWritesNoHit()
{
    KZMeshNode *mesh = tenSquares();
    const int before = m_doc->stack()->count();
    // Same x as a hit on face 2, but y = -100 lies well outside the row, which begins at y = 0.
    const zvm::Vector2 at = pixel(m_camera.get(), {50, -100, 0});
    QTest::ignoreMessage(QtDebugMsg, "no hit");
    assignShaderToPickedFace(m_camera.get(), m_first, int(at.x), int(at.y));
    QCOMPARE(m_doc->stack()->count(), before);
    QCOMPARE(faceShaders(mesh), repeated(10, -1));
}

void tst_KZShaderDrop::onlyLiveMaterialsAreAssigned()
{
    KZMeshNode *mesh = tenSquares();
    const zvm::Vector2 at = pixel(m_camera.get(), {50, 10, 0});
    // A material whose addition was undone is flagged deleted and out of the live list.
    KZBasicShaderNode *undone = addMaterial(*m_doc, *m_panel, QStringLiteral("undone"));
    m_doc->stack()->undo();
    QVERIFY(undone->isDeleted());
    const int before = m_doc->stack()->index();

    // An undone material, a node that is no material, and null. The casts give the initializer
    // list a single element type.
    for (KZNode *dropped : {static_cast<KZNode *>(undone), static_cast<KZNode *>(mesh),
                            static_cast<KZNode *>(nullptr)}) {
        // This pixel lies on face 2 of an unlocked mesh, so it is the dropped node that rules out
        // the assignment, not a missed pick.
        assignShaderToPickedFace(m_camera.get(), dropped, int(at.x), int(at.y));
        QCOMPARE(m_doc->stack()->index(), before);
    }
    QCOMPARE(faceShaders(mesh), repeated(10, -1));
}

KZ_TEST(tst_KZShaderDrop)
#include "tst_kzshaderdrop.moc"
