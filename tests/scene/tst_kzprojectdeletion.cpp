/*
 * Checks what deleting a node does to everything that refers to it. Faces, primitives and material
 * texture slots refer to materials and textures by list position, so a deletion has to set
 * references to the deleted entry to -1 and move higher ones down. The tests build a document with
 * known indices, delete, read the indices back, and then undo and redo to see that one step covers
 * it all. lastStepTexts names the commands inside the last step in order, which also shows that
 * untouched objects get no command. Clearing the history at the end is what really frees a deleted
 * node.
 */
#include "kztest.h"
#include "kzmaterialfixture.h"

#include "rig/kzbonecontainer.h"
#include "scene/kzdisplaynode.h"
#include "scene/kznoderegistry.h"
#include "scene/kzproject.h"
#include "undo/kzshadercommands.h"

#include <QPointer>

using namespace kzscene;

namespace {

// Three materials and the meshes and primitives that use them.
struct MaterialScene
{
    // The materials go in first so that they get indices 0, 1 and 2, which the face lists and
    // primitives below refer to. The tests delete m1, the middle one, so there is an index below,
    // at and above it.
    explicit MaterialScene(Document &doc)
    {
        m0 = addMaterial(doc, panel, QStringLiteral("M0"));
        m1 = addMaterial(doc, panel, QStringLiteral("M1"));
        m2 = addMaterial(doc, panel, QStringLiteral("M2"));
        // Holds every case in one mesh: below, equal to and above the deleted index, plus two
        // negative indices that must never shift.
        mixed = addMeshWithShaders(doc, QStringLiteral("Mixed"), {0, 1, 2, -1, -3});
        onlyLast = addMeshWithShaders(doc, QStringLiteral("OnlyLast"), {2, 2});
        onlyFirst = addMeshWithShaders(doc, QStringLiteral("OnlyFirst"), {0, -1});
        usesDeleted = new TestPrimitive;
        doc.project()->addNode(usesDeleted);
        usesDeleted->setShaderIndex(1);
        usesLast = new TestPrimitive;
        doc.project()->addNode(usesLast);
        usesLast->setShaderIndex(2);
    }
    QWidget panel;
    // None of these pointers is owned here: the struct deletes nothing, and m1 is freed by the
    // history during the tests.
    KZBasicShaderNode *m0, *m1, *m2;
    KZMeshNode *mixed, *onlyLast, *onlyFirst;
    TestPrimitive *usesDeleted, *usesLast;
};

} // namespace

class tst_KZProjectDeletion : public QObject
{
    Q_OBJECT
private slots:
    void deletingAMaterialRenumbersFacesAndPrimitives()
    {
        Document doc;
        MaterialScene scene(doc);
        // With index 1 gone, 0 stays, 1 becomes -1 and 2 becomes 1; -1 and -3 are left alone.
        doc.project()->deleteNode(scene.m1);

        // deleteNode wraps its commands in a macro of its own, so the top of the stack is one
        // entry with this text.
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 1)->text(), QStringLiteral("Delete Node"));
        QCOMPARE(faceShaders(scene.mixed), (QList<int>{0, -1, 1, -1, -3}));
        QCOMPARE(faceShaders(scene.onlyLast), (QList<int>{1, 1}));
        QCOMPARE(faceShaders(scene.onlyFirst), (QList<int>{0, -1}));
        QCOMPARE(scene.usesDeleted->shaderIndex(), -1);
        QCOMPARE(scene.usesLast->shaderIndex(), 1);
        QCOMPARE(doc.project()->shaderCount(), 2);
        QCOMPARE(doc.project()->shader(1), scene.m2);
        QVERIFY(scene.m1->isDeleted());
        // The tile is hidden, not destroyed, so that an undo can show it again.
        QVERIFY(scene.m1->shaderItem()->isHidden());

        // Two face edits on the mixed mesh, one decrement for the mesh that uses only the last
        // material, nothing for the one below it, one assignment per primitive that changes.
        QCOMPARE(lastStepTexts(doc), (QStringList{QStringLiteral("Edit Face Shader"), QStringLiteral("Edit Face Shader"),
                                                  QStringLiteral("Decrement ShaderIndex"), QStringLiteral("Assign Shader"),
                                                  QStringLiteral("Assign Shader"), QStringLiteral("Delete ShaderNode"),
                                                  QStringLiteral("Delete Block")}));

        // One undo restores every reference and the material's place.
        doc.stack()->undo();
        QCOMPARE(faceShaders(scene.mixed), (QList<int>{0, 1, 2, -1, -3}));
        QCOMPARE(faceShaders(scene.onlyLast), (QList<int>{2, 2}));
        QCOMPARE(scene.usesDeleted->shaderIndex(), 1);
        QCOMPARE(scene.usesLast->shaderIndex(), 2);
        // The material returns to position 1, not to the end of the list; otherwise the restored
        // indices would point at the wrong materials.
        QCOMPARE(doc.project()->shader(1), scene.m1);
        QVERIFY(!scene.m1->shaderItem()->isHidden());

        doc.stack()->redo();
        QCOMPARE(faceShaders(scene.mixed), (QList<int>{0, -1, 1, -1, -3}));
        QCOMPARE(faceShaders(scene.onlyLast), (QList<int>{1, 1}));

        // Clearing the history frees the deleted material with its tile.
        const quint64 handle = scene.m1->handle();
        // Tells whether the tile was destroyed without touching it afterwards.
        QPointer<KZShaderItem> tile = scene.m1->shaderItem();
        doc.solution()->clearUndoStack();
        QVERIFY(!KZNodeRegistry::isLive(handle));
        QVERIFY(tile.isNull());
        // The indices were closed up when the material was deleted, so freeing it must not shift
        // them a second time.
        QCOMPARE(doc.project()->shaders().size(), 2);
        QCOMPARE(faceShaders(scene.mixed), (QList<int>{0, -1, 1, -1, -3}));
    }

    void deletingSeveralMaterialsClosesUpTheRest()
    {
        Document doc;
        QWidget panel;
        QList<KZBasicShaderNode *> materials;
        for (int i = 0; i < 5; ++i)
            materials << addMaterial(doc, panel, QStringLiteral("M%1").arg(i));
        // Index 7 lies beyond the five materials and refers to none of them.
        KZMeshNode *all = addMeshWithShaders(doc, QStringLiteral("All"), {0, 1, 2, 3, 4, -1, 7});
        KZMeshNode *low = addMeshWithShaders(doc, QStringLiteral("Low"), {0, -1});
        auto *primitive = new TestPrimitive;
        doc.project()->addNode(primitive);
        primitive->setShaderIndex(4);

        // Unlike deleteNode, deleteShaders opens no macro itself, so the caller has to, or one
        // undo would not take back the whole deletion.
        doc.solution()->beginMacro(QStringLiteral("Delete Shaders"));
        // Both go in one call, so each remaining index drops by the number of deleted materials
        // below it: 3 loses two and becomes 1.
        doc.project()->deleteShaders({materials.at(1), materials.at(2)});
        doc.solution()->endMacro();

        // 0 -> 0, 3 -> 1, 4 -> 2, the deleted ones -> -1; -1 and an index beyond the list stay.
        QCOMPARE(faceShaders(all), (QList<int>{0, -1, -1, 1, 2, -1, 7}));
        QCOMPARE(faceShaders(low), (QList<int>{0, -1}));
        QCOMPARE(primitive->shaderIndex(), 2);
        // One index list for the mesh that changes and none for Low, whose indices stay the same.
        // The deletions come first here, whereas deleteNode changes the references before it
        // deletes.
        QCOMPARE(lastStepTexts(doc), (QStringList{QStringLiteral("Delete ShaderNode"), QStringLiteral("Delete ShaderNode"),
                                                  QStringLiteral("SetShaderIndexList"), QStringLiteral("Assign Shader")}));
        QCOMPARE(doc.project()->shaderCount(), 3);
        QCOMPARE(doc.project()->shader(1), materials.at(3));

        doc.stack()->undo();
        QCOMPARE(faceShaders(all), (QList<int>{0, 1, 2, 3, 4, -1, 7}));
        QCOMPARE(primitive->shaderIndex(), 4);
        QCOMPARE(doc.project()->shaderCount(), 5);

        const int steps = doc.stack()->count();
        // An empty list must not leave an empty step in the history.
        doc.project()->deleteShaders({});
        QCOMPARE(doc.stack()->count(), steps);
    }

    // A texture used in slot t of one material and slot t + 1 of another: -1 and t.
    void deletingATextureRenumbersTextureSlotsOnly()
    {
        Document doc;
        QWidget panel;
        addTexture(doc, panel, QStringLiteral("T0"));
        KZTextureNode *t1 = addTexture(doc, panel, QStringLiteral("T1"), qRgba(255, 0, 0, 255));
        addTexture(doc, panel, QStringLiteral("T2"));
        KZBasicShaderNode *first = addMaterial(doc, panel, QStringLiteral("First"));
        // The fields are written directly, without a command, so the preview has to be refreshed
        // by hand below.
        first->diffuseTexture = 1;
        first->shininess = 5000;
        first->shaderItem()->updatePreview();
        KZBasicShaderNode *second = addMaterial(doc, panel, QStringLiteral("Second"));
        // One slot above the deleted texture and one below it in the same material: 2 must become
        // 1 while 0 stays.
        second->sphereTexture = 2;
        second->toonTexture = 0;
        KZBasicShaderNode *untouched = addMaterial(doc, panel, QStringLiteral("Untouched"));
        untouched->multiTexture = 0;
        // The pure red texture leaves only the red channel of the lit grey value 156.
        QCOMPARE(first->shaderItem()->previewImage().pixel(48, 48), qRgba(156, 0, 0, 255));

        doc.project()->deleteNode(t1);
        QCOMPARE(first->diffuseTexture, -1);
        QCOMPARE(first->shininess, 5000);  // not limited on the way
        QCOMPARE(second->sphereTexture, 1);
        QCOMPARE(second->toonTexture, 0);
        QCOMPARE(untouched->multiTexture, 0);
        // One edit for each of the two materials that change, and none for the one that uses only
        // texture 0.
        QCOMPARE(lastStepTexts(doc), (QStringList{QStringLiteral("Edit BasicShaderNode"), QStringLiteral("Edit BasicShaderNode"),
                                                  QStringLiteral("Delete TextureNode"), QStringLiteral("Delete Block")}));
        QCOMPARE(doc.project()->textureCount(), 2);
        // The preview no longer shows the deleted texture.
        QCOMPARE(first->shaderItem()->previewImage().pixel(48, 48), qRgba(156, 156, 156, 255));

        doc.stack()->undo();
        QCOMPARE(first->diffuseTexture, 1);
        QCOMPARE(second->sphereTexture, 2);
        QCOMPARE(doc.project()->texture(1), t1);
        // No updatePreview call here: the undo has to refresh the preview itself.
        QCOMPARE(first->shaderItem()->previewImage().pixel(48, 48), qRgba(156, 0, 0, 255));

        doc.stack()->redo();
        const quint64 handle = t1->handle();
        doc.solution()->clearUndoStack();
        QVERIFY(!KZNodeRegistry::isLive(handle));
        QCOMPARE(doc.project()->textures().size(), 2);
    }

    // A material that is no longer in the live list changes no reference; the commands that
    // claim it free it once.
    void deletingAMaterialOutsideTheLiveListRenumbersNothing()
    {
        Document doc;
        MaterialScene scene(doc);
        // Pushed on its own, this command takes the material off the live list but renumbers no
        // face or primitive.
        doc.solution()->pushCommand(new deleteShaderNodeCommand(scene.m1));
        QCOMPARE(doc.project()->shaderCount(), 2);
        doc.solution()->beginMacro(QStringLiteral("Delete"));
        // Makes a second command in the history that refers to the same material.
        doc.project()->deleteShader(scene.m1);
        doc.solution()->endMacro();
        QCOMPARE(lastStepTexts(doc), QStringList{QStringLiteral("Delete ShaderNode")});
        // Renumbering needs a position in the live list. The material has none any more, so even
        // index 2 stays.
        QCOMPARE(faceShaders(scene.mixed), (QList<int>{0, 1, 2, -1, -3}));
        QCOMPARE(scene.usesLast->shaderIndex(), 2);

        // deleteNode refuses a node that is already out of the document.
        const int steps = doc.stack()->count();
        doc.project()->deleteNode(scene.m1);
        QCOMPARE(doc.stack()->count(), steps);

        const quint64 handle = scene.m1->handle();
        doc.solution()->clearUndoStack();
        QVERIFY(!KZNodeRegistry::isLive(handle));
    }

    void deletingANullDeletesItsSubtreeWithTheirBlocks()
    {
        Document doc;
        KZNullNode *parent = doc.addNull(QStringLiteral("Parent"));
        auto *a = doc.insert(parent, new KZMeshNode);
        auto *b = doc.insert(parent, new KZMeshNode, false);
        parent->item()->setExpanded(true);
        const QStringList before = doc.outline();

        doc.project()->deleteNode(parent);
        QVERIFY(parent->isDeleted() && a->isDeleted() && b->isDeleted());
        // One Delete Block for each of the three nodes, the parent and its two children, all
        // inside a single step.
        QCOMPARE(lastStepTexts(doc), (QStringList{QStringLiteral("Delete Node"), QStringLiteral("Delete Block"),
                                                  QStringLiteral("Delete Block"), QStringLiteral("Delete Block")}));
        QVERIFY(doc.project()->treeMeshes().isEmpty());
        // Comparing with an empty text, instead of testing for emptiness, makes a failure print
        // what is out of step.
        QCOMPARE(doc.listsOutOfStep(), QString());

        doc.stack()->undo();
        QCOMPARE(doc.outline(), before);
        QVERIFY(parent->item()->isExpanded());
        // b was inserted with false as the last argument, and its row has to come back hidden.
        QVERIFY(b->item()->isHidden());
        QCOMPARE(doc.listsOutOfStep(), QString());

        // The nodes must be out of the document again before the history is cleared, or they would
        // stay in the tree instead of being freed.
        doc.stack()->redo();
        doc.solution()->clearUndoStack();
        QVERIFY(!doc.project()->contains(a));
        QCOMPARE(doc.listsOutOfStep(), QString());
    }

    void deletingASkeletonOrADisplayFrame()
    {
        Document doc;
        auto *skeleton = new KZBoneContainer;
        doc.project()->addNode(skeleton);
        doc.project()->deleteNode(skeleton);
        QVERIFY(skeleton->isDeleted());
        QCOMPARE(lastStepTexts(doc), (QStringList{QStringLiteral("Delete Node"), QStringLiteral("Delete Block")}));

        auto display = std::make_unique<KZDisplayNode>();
        const int steps = doc.stack()->count();
        // This display node was never added to the project, so the step holds its block only and
        // no Delete Node.
        doc.project()->deleteNode(display.get());
        QCOMPARE(doc.stack()->count(), steps + 1);
        QCOMPARE(lastStepTexts(doc), QStringList{QStringLiteral("Delete Block")});
        // The history is emptied while the display node still exists, because the unique_ptr
        // destroys it before the document goes.
        doc.solution()->clearUndoStack();
    }

    void deletingANodeThatIsNotInTheTreeDoesNothing()
    {
        Document doc;
        KZNullNode *node = doc.addNull();
        doc.project()->deleteNode(node);
        const int steps = doc.stack()->count();
        // The pointer is still valid, since the first deletion only handed the node to the
        // history.
        doc.project()->deleteNode(node);
        QCOMPARE(doc.stack()->count(), steps);
    }
};

KZ_TEST(tst_KZProjectDeletion)
#include "tst_kzprojectdeletion.moc"
