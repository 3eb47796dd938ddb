/*
 * Checks the undo commands that add, delete and edit materials and textures, and the one that
 * assigns a shader to a primitive. A material or texture consists of a node in the project and a
 * tile widget in a panel, so the tests compare both sides, along with the solution's current
 * shader or texture, as they push, undo and redo. Whether node and tile are freed with the history
 * depends on whether the command was applied or undone at that moment.
 */
#include "kztest.h"
#include "kzmaterialfixture.h"
#include "kzmessagecatcher.h"

#include "primitives/kzprimitivenode.h"
#include "scene/kznoderegistry.h"
#include "scene/kzproject.h"
#include "undo/kzmodifiercommands.h"
#include "undo/kzshadercommands.h"

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>

using namespace kzscene;

namespace {

// Gives a solid square whose pixels can be compared exactly: in ARGB32 the raw value passed to
// fill() has the same layout as a QRgb, so pixel() returns the colour put in.
QImage filled(int size, QRgb colour)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

using kztest::MessageCatcher;

} // namespace

class tst_KZShaderCommands : public QObject
{
    Q_OBJECT
private slots:
    // Undo keeps the node and tile objects alive, marked deleted and hidden, which is why the same
    // pointers can be read after undo and again after redo.
    void addingAMaterialShowsItsTileUndoably()
    {
        Document doc(kzscene::Headless);
        QWidget panel;
        KZBasicShaderNode *material = addMaterial(doc, panel, QStringLiteral("Skin"));
        KZShaderItem *tile = material->shaderItem();
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 1)->text(), QStringLiteral("Add Node"));
        QCOMPARE(lastStepTexts(doc), QStringList{QStringLiteral("Add ShaderNode")});
        QCOMPARE(doc.project()->shader(0), material);
        QVERIFY(!tile->isHidden());
        QCOMPARE(doc.solution()->currentShader(), material);

        doc.stack()->undo();
        QVERIFY(material->isDeleted());
        QVERIFY(tile->isHidden());
        QCOMPARE(doc.project()->shaderCount(), 0);
        QVERIFY(!doc.solution()->currentShader());

        doc.stack()->redo();
        QVERIFY(!material->isDeleted());
        QVERIFY(!tile->isHidden());
        QCOMPARE(doc.project()->shaderIndex(material), 0);
        QCOMPARE(doc.solution()->currentShader(), material);
    }

    // Two materials show that positions close up and open again: without A, B moves from index 1
    // to 0, and undo puts A back at 0 rather than at the end.
    void deletingAMaterialHidesItsTileAndLeavesNoneCurrent()
    {
        Document doc(kzscene::Headless);
        QWidget panel;
        KZBasicShaderNode *first = addMaterial(doc, panel, QStringLiteral("A"));
        KZBasicShaderNode *second = addMaterial(doc, panel, QStringLiteral("B"));
        doc.solution()->pushCommand(new deleteShaderNodeCommand(first));
        QVERIFY(first->shaderItem()->isHidden());
        QVERIFY(first->isDeleted());
        // Deleting does not pass the current role on to the remaining material; undo gives it to
        // the restored one.
        QVERIFY(!doc.solution()->currentShader());
        QCOMPARE(doc.project()->shader(0), second);

        doc.stack()->undo();
        QVERIFY(!first->shaderItem()->isHidden());
        QCOMPARE(doc.solution()->currentShader(), first);
        QCOMPARE(doc.project()->shader(0), first);
        QCOMPARE(doc.project()->shader(1), second);
    }

    void texturesFollowTheSameSteps()
    {
        Document doc(kzscene::Headless);
        QWidget panel;
        KZTextureNode *texture = addTexture(doc, panel, QStringLiteral("T"));
        QCOMPARE(lastStepTexts(doc), QStringList{QStringLiteral("Add TextureNode")});
        QCOMPARE(doc.solution()->currentTexture(), texture);
        doc.solution()->pushCommand(new deleteTextureNodeCommand(texture));
        QVERIFY(texture->textureItem()->isHidden());
        QCOMPARE(doc.project()->textureCount(), 0);
        QVERIFY(!doc.solution()->currentTexture());
        doc.stack()->undo();
        QCOMPARE(doc.project()->texture(0), texture);
        QCOMPARE(doc.solution()->currentTexture(), texture);
        // This second undo reaches the addition itself, so the texture that the first undo brought
        // back is taken out again.
        doc.stack()->undo();
        QVERIFY(texture->isDeleted());
        QVERIFY(!doc.solution()->currentTexture());
    }

    // The command that holds a material or texture out of the document frees its tile and node
    // when the history is cleared; one that does not leaves them alone.
    void clearingTheHistoryFreesWhatTheCommandsHold_data()
    {
        QTest::addColumn<bool>("texture");
        QTest::addColumn<bool>("deleteIt");
        QTest::addColumn<bool>("undoLast");
        QTest::addColumn<bool>("freed");
        // The node is freed exactly when one of deleteIt and undoLast is true: a lone undo takes
        // the addition back, a lone deletion stays applied, and with both the deletion is reversed
        // and the node belongs to the document again.
        QTest::newRow("material added") << false << false << false << false;
        QTest::newRow("material addition undone") << false << false << true << true;
        QTest::newRow("material deleted") << false << true << false << true;
        QTest::newRow("material deletion undone") << false << true << true << false;
        QTest::newRow("texture addition undone") << true << false << true << true;
        QTest::newRow("texture deleted") << true << true << false << true;
        QTest::newRow("texture deletion undone") << true << true << true << false;
    }
    void clearingTheHistoryFreesWhatTheCommandsHold()
    {
        QFETCH(bool, texture);
        QFETCH(bool, deleteIt);
        QFETCH(bool, undoLast);
        QFETCH(bool, freed);
        Document doc(kzscene::Headless);
        QWidget panel;
        KZContainerNode *node = nullptr;
        // Qt sets this to null when the widget is destroyed, so it tells whether the tile is gone
        // without touching it.
        QPointer<QWidget> tile;
        if (texture) {
            KZTextureNode *t = addTexture(doc, panel, QStringLiteral("T"));
            tile = t->textureItem();
            node = t;
            if (deleteIt)
                doc.solution()->pushCommand(new deleteTextureNodeCommand(t));
        } else {
            KZBasicShaderNode *m = addMaterial(doc, panel, QStringLiteral("M"));
            tile = m->shaderItem();
            node = m;
            if (deleteIt)
                doc.solution()->pushCommand(new deleteShaderNodeCommand(m));
        }
        // Read while the node still exists; after the clearing, the registry can be asked about
        // the handle without going through the node.
        const quint64 handle = node->handle();
        if (undoLast)
            doc.stack()->undo();
        doc.solution()->clearUndoStack();

        QCOMPARE(!KZNodeRegistry::isLive(handle), freed);
        QCOMPARE(tile.isNull(), freed);
        QCOMPARE(doc.project()->contains(node), !freed);
        // Each row adds a single node of one kind, so the sum is 1 if it was kept and 0 if it was
        // freed, whichever kind it is.
        QCOMPARE(doc.project()->shaderCount() + doc.project()->textureCount(), freed ? 0 : 1);
        if (freed) {
            QVERIFY(!doc.solution()->currentShader());
            QVERIFY(!doc.solution()->currentTexture());
        }
    }

    // The panel is still alive when the tiles are checked, so they must be deleted by clear()
    // itself and not along with their parent widget.
    void clearingTheProjectDeletesEveryTile()
    {
        Document doc(kzscene::Headless);
        QWidget panel;
        QPointer<KZShaderItem> material = addMaterial(doc, panel, QStringLiteral("M"))->shaderItem();
        QPointer<KZTextureItem> texture = addTexture(doc, panel, QStringLiteral("T"))->textureItem();
        doc.project()->clear();
        QVERIFY(material.isNull());
        QVERIFY(texture.isNull());
        QCOMPARE(doc.project()->shaderCount(), 0);
        QVERIFY(doc.project()->shaders().isEmpty());
        QVERIFY(!doc.solution()->currentShader());
    }

    void editingAMaterialSetsEveryValueAndRendersThePreview()
    {
        Document doc(kzscene::Headless);
        QWidget panel;
        KZBasicShaderNode *material = addMaterial(doc, panel, QStringLiteral("M"));
        // A detached node serves as a plain holder of values: it copies what the material has now,
        // so the whole set can be compared after undo.
        KZBasicShaderNode before;
        before.assignValues(*material);
        const QRgb oldCentre = material->shaderItem()->previewImage().pixel(48, 48);

        KZBasicShaderNode values;
        values.diffuse = QColor(255, 0, 0, 255);
        values.ambient = QColor(0, 0, 0, 255);
        values.specular = QColor(0, 0, 0, 255);
        values.shininess = 7;
        values.normalTexture = 3;
        values.option = 1;
        values.outline = true;
        values.outlineWidth = 3.0f;
        values.sphereMul = true;
        doc.solution()->pushCommand(new editShaderNodeCommand(material, &values));
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 1)->text(), QStringLiteral("Edit BasicShaderNode"));
        QVERIFY(material->hasSameValues(values));
        // Ambient and specular are black and diffuse is pure red, so green and blue are 0 in the
        // expected pixel. Nothing but the push comes before this check, so the command has to
        // render the preview itself.
        QCOMPARE(material->shaderItem()->previewImage().pixel(48, 48), qRgba(147, 0, 0, 255));

        doc.stack()->undo();
        QVERIFY(material->hasSameValues(before));
        QCOMPARE(material->shaderItem()->previewImage().pixel(48, 48), oldCentre);
    }

    // Values are captured as they are; limits belong to the panel that takes user input.
    void editingKeepsShininessAsGiven_data()
    {
        QTest::addColumn<int>("shininess");
        // 5000 would come back smaller if the command clamped what it captured, and 0 would be
        // lost if it were taken to mean unset.
        QTest::newRow("above the panel's range") << 5000;
        QTest::newRow("zero") << 0;
    }
    void editingKeepsShininessAsGiven()
    {
        QFETCH(int, shininess);
        Document doc(kzscene::Headless);
        QWidget panel;
        KZBasicShaderNode *material = addMaterial(doc, panel, QStringLiteral("M"));
        // Set directly, without a command, so that the value is already in place when the edit
        // command is made and is what undo has to return to.
        material->shininess = shininess;
        KZBasicShaderNode values;
        values.assignValues(*material);
        values.shininess = 60;
        doc.solution()->pushCommand(new editShaderNodeCommand(material, &values));
        QCOMPARE(material->shininess, 60);
        doc.stack()->undo();
        QCOMPARE(material->shininess, shininess);
    }

    void editFilenameLoadsFromTheDocumentFolderAndWatchesThere()
    {
        Document doc(kzscene::Headless);
        QWidget panel;
        QTemporaryDir dir;
        // The files differ in colour, red for old and blue for new, so pixel (0, 0) shows which
        // one is in the tile.
        QVERIFY(filled(4, qRgba(255, 0, 0, 255)).save(dir.filePath(QStringLiteral("old.png"))));
        QVERIFY(filled(6, qRgba(0, 0, 255, 255)).save(dir.filePath(QStringLiteral("new.png"))));
        // The folder of this path is what the relative texture names are resolved against;
        // model.kzm itself is not written.
        doc.solution()->setFileName(dir.filePath(QStringLiteral("model.kzm")));

        auto *tile = new KZTextureItem(&panel);
        auto *texture = qobject_cast<KZFileTextureNode *>(tile->createTextureNode(N_FILETEXTURE));
        tile->setFileName(QStringLiteral("old.png"));
        tile->setImage(QImage(dir.filePath(QStringLiteral("old.png"))));
        doc.project()->addNode(texture);

        doc.solution()->pushCommand(new editTextureFilenameCommand(texture, QStringLiteral("new.png")));
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 1)->text(), QStringLiteral("Edit Filename"));
        QVERIFY(texture->isLoaded());
        QCOMPARE(tile->image().pixel(0, 0), qRgba(0, 0, 255, 255));
        QCOMPARE(tile->fileName(), QStringLiteral("new.png"));
        QCOMPARE(texture->fileName(), QStringLiteral("new.png"));
        // The stored name stays relative, while the watched path is the full one inside the
        // document folder. Undo has to move the watch back along with the name and the image.
        QCOMPARE(tile->watchedPath(), dir.path() + QStringLiteral("/new.png"));
        QVERIFY(tile->isWatching());

        doc.stack()->undo();
        QCOMPARE(tile->image().pixel(0, 0), qRgba(255, 0, 0, 255));
        QCOMPARE(texture->fileName(), QStringLiteral("old.png"));
        QCOMPARE(tile->watchedPath(), dir.path() + QStringLiteral("/old.png"));
    }

    void editFilenameOfAMissingFileKeepsTheTile()
    {
        Document doc(kzscene::Headless);
        QWidget panel;
        auto *tile = new KZTextureItem(&panel);
        auto *texture = qobject_cast<KZFileTextureNode *>(tile->createTextureNode(N_FILETEXTURE));
        tile->setFileName(QStringLiteral("kept.png"));
        tile->setImage(filled(4, qRgba(1, 2, 3, 255)));
        // Starting as loaded makes the false below a result of the command rather than an initial
        // value. The name and image set above must survive the failed load.
        texture->setLoaded(true);
        doc.project()->addNode(texture);

        doc.solution()->pushCommand(new editTextureFilenameCommand(texture, QStringLiteral("/nowhere/missing.png")));
        QVERIFY(!texture->isLoaded());
        QCOMPARE(tile->fileName(), QStringLiteral("kept.png"));
        QCOMPARE(tile->image().pixel(0, 0), qRgba(1, 2, 3, 255));
    }

    // The image is held twice, by the embedded node and by its tile, and the command has to change
    // both. Size and colour tell the states apart: 8 x 8 green after the push, 4 x 4 dark grey
    // after undo.
    void remakingAnEmbeddedTextureReplacesItsImage()
    {
        Document doc(kzscene::Headless);
        QWidget panel;
        KZTextureNode *texture = addTexture(doc, panel, QStringLiteral("E"), qRgba(9, 9, 9, 255));
        auto *embedded = qobject_cast<KZEmbeddedTextureNode *>(texture);
        doc.solution()->pushCommand(new remakeEmbeddedTextureCommand(embedded, filled(8, qRgba(0, 255, 0, 255))));
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 1)->text(), QStringLiteral("Edit Group"));
        QCOMPARE(texture->textureItem()->image().size(), QSize(8, 8));
        QCOMPARE(embedded->image().pixel(0, 0), qRgba(0, 255, 0, 255));
        doc.stack()->undo();
        QCOMPARE(texture->textureItem()->image().pixel(0, 0), qRgba(9, 9, 9, 255));
        QCOMPARE(embedded->image().size(), QSize(4, 4));
    }

    void assigningAShaderToAPrimitiveSetsEveryFace()
    {
        Document doc(kzscene::Headless);
        auto *primitive = new TestPrimitive;
        KZMeshNode *result = primitive->outputMesh();
        const qint32 corners[3] = {0, 1, 2};
        for (int i = 0; i < 3; ++i)
            result->appendVertex({float(i), 0, 0});
        // Four faces on the same three corners are enough, as just their shader indices matter;
        // the undo below expects -1 for each again.
        for (int f = 0; f < 4; ++f)
            result->appendFace(3, corners);
        doc.project()->addNode(primitive);
        result->setDirtyMask(0);

        doc.solution()->pushCommand(new primAssignShaderCommand(primitive, 2));
        QCOMPARE(doc.stack()->command(doc.stack()->count() - 1)->text(), QStringLiteral("Assign Shader"));
        QCOMPARE(primitive->shaderIndex(), 2);
        QCOMPARE(faceShaders(result), (QList<int>{2, 2, 2, 2}));
        QCOMPARE(result->dirty() & KZMeshNode::DirtyAll, quint32(KZMeshNode::DirtyAll));
        doc.stack()->undo();
        QCOMPARE(primitive->shaderIndex(), -1);
        QCOMPARE(faceShaders(result), (QList<int>{-1, -1, -1, -1}));
    }

    // A primitive without an output mesh still gets its own index changed and restored, while the
    // push reports that there are no faces to assign to.
    void assigningAShaderToAPrimitiveWithoutMeshSaysSo()
    {
        Document doc(kzscene::Headless);
        KZPrimitiveNode primitive;
        MessageCatcher messages;
        doc.solution()->pushCommand(new primAssignShaderCommand(&primitive, 1));
        QCOMPARE(primitive.shaderIndex(), 1);
        QVERIFY(messages.lines().contains(QStringLiteral("not found mesh")));
        doc.stack()->undo();
        QCOMPARE(primitive.shaderIndex(), -1);
        // Still one line after undo: the message comes from the push, and undoing adds none.
        QCOMPARE(messages.lines().count(QStringLiteral("not found mesh")), 1);
        // The command points at a primitive local to this function, which is destroyed before doc
        // because it was declared later. Emptying the history here drops the command while its
        // target still exists.
        doc.solution()->clearUndoStack();
    }
};

KZ_TEST(tst_KZShaderCommands)
#include "tst_kzshadercommands.moc"
