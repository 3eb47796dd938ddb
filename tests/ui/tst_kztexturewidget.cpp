/*
 * Drives the main window's texture panel through its actions, drag events and attribute page, and
 * checks three things against each other: the tiles, the project's texture list and the undo
 * stack. A Textures object gives each test a fresh document and a temporary folder holding two
 * files called wood.png, which differ only in pixel size, so the size of a tile's image tells
 * which one was read. Names go in by Open, by drop, by addTexture or by the page's line edit, and
 * relative ones are resolved against the document's file name, so that name has to be set before
 * them. File dialogs and message boxes are answered by a KZScriptedDialogs object, which must
 * exist before the step that asks.
 */
#include "kzmaterialfixture.h"
#include "kzmessagecatcher.h"
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "scene/kzblueprint.h"
#include "scene/kznodemimedata.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "ui/kzattributewidget.h"
#include "ui/kzshaderwidget.h"
#include "ui/kztexturewidget.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

using kzscene::Document;

namespace {

// Writes a square, opaque image of one colour and returns false when it can't be saved. The side
// is the file's fingerprint in these tests: 4 for a/wood.png, 8 for b/wood.png and 2 for
// doc/wood.png.
bool writeImage(const QString &path, int side)
{
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(qRgba(10, 20, 30, 255));
    return image.save(path);
}

// A document with the window's texture panel and a folder with wood.png in two places.
struct Textures
{
    // The subfolders are made before the images because QImage::save does not create missing
    // folders. The members are already built when this body runs, so the window and the folder can
    // be used here.
    Textures()
    {
        dock = doc.window->textureWidget();
        QDir(dir.path()).mkpath(QStringLiteral("a"));
        QDir(dir.path()).mkpath(QStringLiteral("b"));
        writeImage(file("a/wood.png"), 4);
        writeImage(file("b/wood.png"), 8);
    }
    // Gives the full path of a name inside the temporary folder; it neither creates nor checks the
    // file.
    QString file(const char *name) const { return dir.filePath(QLatin1String(name)); }
    // Tile names in panel order, so one comparison checks count, order and naming together.
    QStringList names() const
    {
        QStringList list;
        for (KZTextureItem *tile : dock->tiles())
            list << tile->name();
        return list;
    }
    // Members are destroyed in reverse order: the temporary folder is removed first, while the
    // document still exists.
    Document doc;
    QTemporaryDir dir;
    // Borrowed from the document's window, not owned, so it must not be deleted here.
    kztexturewidget *dock = nullptr;
};

} // namespace

// Every test builds its own Textures, so no test depends on what another one left behind and they
// can be run singly.
class tst_KZTextureWidget : public QObject
{
    Q_OBJECT

private slots:
    void openGivesTilesNamedAfterFiles();
    void relativeNamesLoadBesideTheDocument();
    void missingFileGivesNullTexture();
    void embeddedTexturesAreNumbered();
    void droppedFilesAreOneStepEach();
    void onlyFileTexturesReorder();
    void deletingRenumbersShadersAndBlueprints();
    void fileTexturePage();
    void tilesSurviveSaveAndOpen();
    void fileTexturePageRefusesNamesThatDoNotLoad();
    // Qt Test calls the slot ending in _data to get the rows for the test of the same name; it is
    // not run as a test itself.
    void anOpenWithoutModifiersLeavesTextureFilesOut_data();
    void anOpenWithoutModifiersLeavesTextureFilesOut();
};

void tst_KZTextureWidget::openGivesTilesNamedAfterFiles()
{
    Textures t;
    KZScriptedDialogs dialogs;
    // a/wood.png is listed twice on purpose: a duplicate must get a tile of its own, giving three
    // tiles and not two.
    dialogs.fileNames = QStringList{t.file("a/wood.png"), t.file("b/wood.png"), t.file("a/wood.png")};
    t.dock->openAction()->trigger();
    QCOMPARE(t.names(), (QStringList{"wood", "wood", "wood"}));
    // All three tiles are called wood, so only the file name and the 8 pixel side prove that the
    // second one came from folder b.
    QCOMPARE(t.dock->tiles().at(1)->fileName(), t.file("b/wood.png"));
    QCOMPARE(t.dock->tiles().at(1)->image().size(), QSize(8, 8));
    QVERIFY(t.dock->tiles().at(0)->node()->isLoaded());
    // One step for the whole Open.
    QCOMPARE(t.doc.stack()->count(), 1);
    QCOMPARE(t.doc.project()->textureCount(), 3);
    // A single undo has to take all three textures away again, which it could not do if each file
    // had its own step.
    t.doc.stack()->undo();
    QCOMPARE(t.doc.project()->textureCount(), 0);

    // The filters: all files first, then the image formats sorted.
    const QStringList filters = dialogs.fileDialogFilters.first().split(QStringLiteral(";;"));
    QCOMPARE(filters.first(), QStringLiteral("All File (*.*)"));
    QStringList formats;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        formats << QString::fromLatin1(format);
    std::sort(formats.begin(), formats.end());
    QCOMPARE(filters.size(), formats.size() + 1);
    // Each format has an entry of its own after the first one, written as the name and its
    // pattern: bmp would read "bmp (*.bmp)".
    QCOMPARE(filters.at(1), formats.first() + QStringLiteral(" (*.") + formats.first() + QStringLiteral(")"));
}

void tst_KZTextureWidget::relativeNamesLoadBesideTheDocument()
{
    Textures t;
    // Only the name is set; no model.kzm is written. It makes folder a the base for relative
    // names, so wood.png below has to be the image with side 4.
    t.doc.solution()->setFileName(t.file("a/model.kzm"));
    // addTexture returns 1 for a file that loaded and 0 for one that did not, as the test of a
    // missing file shows.
    QCOMPARE(t.dock->addTexture(QStringLiteral("wood.png")), 1);
    KZTextureItem *tile = t.dock->tiles().first();
    QCOMPARE(tile->fileName(), QStringLiteral("wood.png"));
    QCOMPARE(tile->image().size(), QSize(4, 4));
    // A name written on Windows.
    t.doc.solution()->setFileName(t.file("model.kzm"));
    // With the document now named one folder up, the same base rule leads to b/wood.png with side
    // 8. The backslash counts as a separator for finding the file and for the tile's name, yet the
    // stored file name keeps it as written.
    QCOMPARE(t.dock->addTexture(QStringLiteral("b\\wood.png")), 1);
    QCOMPARE(t.dock->tiles().last()->name(), QStringLiteral("wood"));
    QCOMPARE(t.dock->tiles().last()->image().size(), QSize(8, 8));
    QCOMPARE(t.dock->tiles().last()->fileName(), QStringLiteral("b\\wood.png"));
}

void tst_KZTextureWidget::missingFileGivesNullTexture()
{
    Textures t;
    // Expected messages are registered before the call that logs them. Qt Test also fails the test
    // if one of them never arrives, so these lines are checks too.
    QTest::ignoreMessage(QtDebugMsg, "failed load texture.");
    // The status line and the log name the file that did not load.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^nowhere/wood\\.png could not be read: ")));
    QCOMPARE(t.dock->addTexture(QStringLiteral("nowhere/wood.png")), 0);
    QVERIFY2(t.doc.status().startsWith(QStringLiteral("nowhere/wood.png could not be read: ")), qPrintable(t.doc.status()));
    KZTextureItem *tile = t.dock->tiles().first();
    QVERIFY(!tile->node()->isLoaded());
    QVERIFY(!tile->image().isNull());
    QCOMPARE(tile->fileName(), QStringLiteral("nowhere/wood.png"));
    QCOMPARE(t.doc.project()->textureCount(), 1);
}

void tst_KZTextureWidget::embeddedTexturesAreNumbered()
{
    Textures t;
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QVERIFY(t.dock->addEmbeddedTexture(image));
    QVERIFY(t.dock->addEmbeddedTexture(image));
    // Numbering starts at 0, and adding the same image twice gives two textures, not one shared.
    QCOMPARE(t.names(), (QStringList{"EmbeddedTex0", "EmbeddedTex1"}));
    // The texture added last becomes the current one; the attribute page test relies on this as
    // well.
    QCOMPARE(t.doc.solution()->currentTexture(), t.dock->tiles().last()->node());
}

void tst_KZTextureWidget::droppedFilesAreOneStepEach()
{
    Textures t;
    // The events only point at the mime data, so it has to outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(t.file("a/wood.png")), QUrl::fromLocalFile(t.file("b/wood.png")),
                  QUrl::fromLocalFile(t.file("a/wood.png"))});
    // A drag enter goes before the drop, the order in which a real drag reaches a widget.
    QDragEnterEvent enter(QPoint(10, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t.dock, &enter);
    QDropEvent event(QPoint(10, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(t.dock, &event);
    QVERIFY(event.isAccepted());
    QCOMPARE(t.dock->tiles().size(), 3);
    // Unlike Open, which puts three files into one step, a drop makes one undo step per file.
    QCOMPARE(t.doc.stack()->count(), 3);
}

void tst_KZTextureWidget::onlyFileTexturesReorder()
{
    Textures t;
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::white);
    t.dock->addEmbeddedTexture(image);
    t.dock->addTexture(t.file("a/wood.png"));
    // dropOnto aims by the geometry of the tiles, so the dock is shown before any position is
    // taken.
    t.dock->show();
    const QList<KZTextureItem *> before = t.dock->tiles();
    // Drags a node onto a tile and returns whether the drop was accepted. The tile's corner is in
    // tile area coordinates while the events go to the dock, hence the mapTo; the offset puts the
    // point just inside the tile's left edge. The mime data belongs to the caller and is freed
    // when the lambda returns, after both events are handled.
    auto dropOnto = [&t](KZNode *node, const QWidget *target) {
        std::unique_ptr<QMimeData> data(createNodeMimeData(node));
        const QPoint at = t.dock->tileArea()->mapTo(t.dock, target->geometry().topLeft() + QPoint(2, 10));
        QDragEnterEvent enter(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t.dock, &enter);
        QDropEvent event(at, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(t.dock, &event);
        return event.isAccepted();
    };
    // The embedded tile dropped at the end: accepted, nothing moves.
    QVERIFY(dropOnto(before.at(0)->node(), before.at(1)));
    QCOMPARE(t.dock->tiles(), before);
    // The file tile dropped before the embedded one moves.
    QVERIFY(dropOnto(before.at(1)->node(), before.at(0)));
    QCOMPARE(t.dock->tiles(), (QList<KZTextureItem *>{before.at(1), before.at(0)}));
}

void tst_KZTextureWidget::deletingRenumbersShadersAndBlueprints()
{
    Textures t;
    t.dock->addTexture(t.file("a/wood.png"));
    t.dock->addTexture(t.file("b/wood.png"));
    KZTextureItem *first = t.dock->tiles().first();
    auto *shader = qobject_cast<KZBasicShaderNode *>(t.doc.window->shaderWidget()->addShader(N_BASICSHADER)->node());
    // The two slots cover both cases of deleting texture 0: a reference to 1 must move down to 0,
    // and a reference to 0 itself must become -1, meaning no texture.
    shader->diffuseTexture = 1;
    shader->sphereTexture = 0;
    auto *blueprint = new KZBluePrint;
    t.doc.project()->addNode(blueprint);
    blueprint->setTextureIndex(1);
    // Counted after the setup, so that the comparison below measures the deletion alone.
    const int steps = t.doc.stack()->count();

    t.dock->setCurrentItem(first);
    t.dock->deleteAction()->trigger();
    // The deletion and all the renumbering must share one step; otherwise a single undo would
    // bring the texture back with indices that point at the wrong one.
    QCOMPARE(t.doc.stack()->count(), steps + 1);
    // The tile is hidden, not destroyed, so the pointer stays valid and undo can show the same
    // tile again.
    QVERIFY(first->isHidden());
    QCOMPARE(shader->diffuseTexture, 0);
    QCOMPARE(shader->sphereTexture, -1);
    QCOMPARE(blueprint->textureIndex(), 0);
    QCOMPARE(t.doc.solution()->currentTexture(), nullptr);

    t.doc.stack()->undo();
    QCOMPARE(shader->diffuseTexture, 1);
    QCOMPARE(shader->sphereTexture, 0);
    QCOMPARE(blueprint->textureIndex(), 1);
    QVERIFY(!first->isHidden());
}

void tst_KZTextureWidget::fileTexturePage()
{
    Textures t;
    KZScriptedDialogs dialogs;
    kzattributewidget *panel = t.doc.window->attributeWidget();
    auto *field = panel->findChild<QLineEdit *>(QStringLiteral("tex_filename"));
    auto *toRelative = panel->findChild<QPushButton *>(QStringLiteral("tex_to_relative"));
    auto *info = panel->findChild<QPlainTextEdit *>(QStringLiteral("edit_textureinfo"));
    t.dock->addTexture(t.file("b/wood.png"));
    // Adding the texture made it current, and the panel has followed to the page for file textures
    // without being told.
    QCOMPARE(panel->currentPage(), int(kzattributewidget::PageFileTexture));
    QCOMPARE(field->text(), t.file("b/wood.png"));
    QVERIFY(info->toPlainText().startsWith(QStringLiteral("width:8\nheight:8\n")));
    // Untitled: nothing to be relative to.
    QVERIFY(!toRelative->isEnabled());

    // Cancelling "Load Image" changes nothing.
    t.dock->tiles().first()->node();
    // The baseline for the steps below: a cancelled dialog must leave it as it is, an accepted
    // name must add exactly one.
    const int steps = t.doc.stack()->count();
    panel->findChild<QPushButton *>(QStringLiteral("tex_load"))->click();
    QCOMPARE(dialogs.asked, QStringList{"open: Load Image"});
    QCOMPARE(t.doc.stack()->count(), steps);

    // A relative name that exists beside the saved document is stored relative.
    t.doc.solution()->setFileName(t.file("a/model.kzm"));
    // The page is given the node again after the document got its name; the button is then
    // expected to be enabled.
    panel->setCurrentNode(t.doc.solution()->currentTexture());
    QVERIFY(toRelative->isEnabled());
    field->setText(QStringLiteral("wood.png"));
    // setText does not emit editingFinished, so the signal is sent by hand as if the user had left
    // the field.
    emit field->editingFinished();
    auto *texture = qobject_cast<KZFileTextureNode *>(t.doc.solution()->currentTexture());
    QCOMPARE(texture->fileName(), QStringLiteral("wood.png"));
    QCOMPARE(t.doc.stack()->count(), steps + 1);
    QVERIFY(info->toPlainText().startsWith(QStringLiteral("width:4\nheight:4\n")));
    // The name is relative already, so there is nothing left to convert.
    QVERIFY(!toRelative->isEnabled());

    // Undo shows the old name and size.
    t.doc.stack()->undo();
    QCOMPARE(field->text(), t.file("b/wood.png"));
    QVERIFY(info->toPlainText().startsWith(QStringLiteral("width:8\nheight:8\n")));

    // "To Relative Path" rewrites the absolute name against the document's folder.
    toRelative->click();
    QCOMPARE(texture->fileName(), QStringLiteral("../b/wood.png"));
}

void tst_KZTextureWidget::fileTexturePageRefusesNamesThatDoNotLoad()
{
    Textures t;
    KZScriptedDialogs dialogs;
    kzattributewidget *panel = t.doc.window->attributeWidget();
    auto *field = panel->findChild<QLineEdit *>(QStringLiteral("tex_filename"));
    t.dock->addTexture(t.file("a/wood.png"));
    t.doc.solution()->setFileName(t.file("model.kzm"));
    const int steps = t.doc.stack()->count();
    field->setText(QStringLiteral("missing.png"));
    // Both messages must be announced before the signal is emitted, since the slot logs them while
    // it runs.
    QTest::ignoreMessage(QtDebugMsg, "textureEditingFinished");
    QTest::ignoreMessage(QtDebugMsg, "failed load texture.");
    emit field->editingFinished();
    // The message shows the full path that was tried, missing.png beside model.kzm, and not the
    // bare name typed in. The field then falls back to the old name and no undo step is made.
    QCOMPARE(dialogs.asked, QStringList{"message: failed load texture.\n" + t.file("missing.png")});
    QCOMPARE(field->text(), t.file("a/wood.png"));
    QCOMPARE(t.doc.stack()->count(), steps);
}

void tst_KZTextureWidget::tilesSurviveSaveAndOpen()
{
    Textures t;
    // The document lives in a folder of its own; the wood beside it is named relatively.
    QVERIFY(QDir(t.dir.path()).mkpath(QStringLiteral("doc")));
    // A third wood.png, with side 2, so that a load from the wrong folder shows up in the image
    // size.
    QVERIFY(writeImage(t.file("doc/wood.png"), 2));
    const QString file = t.file("doc/scene.kzm");
    t.doc.solution()->setFileName(file);
    // The order of adding fixes the project's indices: 0 is the absolute wood, 1 the relative one
    // and 2 the embedded image.
    QCOMPARE(t.dock->addTexture(t.file("a/wood.png")), 1);
    QCOMPARE(t.dock->addTexture(QStringLiteral("wood.png")), 1);
    QImage image(3, 3, QImage::Format_ARGB32);
    image.fill(Qt::green);
    t.dock->addEmbeddedTexture(image);
    kzshaderwidget *shaders = t.doc.window->shaderWidget();
    shaders->addShader(N_BASICSHADER)->setName(QStringLiteral("b"));
    shaders->addShader(N_BASICSHADER)->setName(QStringLiteral("a"));
    shaders->sortAction()->trigger();
    shaders->sizeAction(2)->trigger();
    shaders->clickTile(shaders->tiles().at(1));  // b current
    // The relative wood first, then the absolute one; the second file tile current.
    QVERIFY(t.dock->moveTileTo(t.dock->tiles().at(1), 0));
    t.dock->sizeAction(0)->trigger();
    t.dock->clickTile(t.dock->tiles().at(1));
    QCOMPARE(t.doc.solution()->currentTexture(), t.doc.project()->texture(0));
    QVERIFY(t.doc.solution()->saveAs(file));

    // Empties both panels first, so that whatever they show later can only have come from the
    // saved document.
    t.doc.window->onMenuNew();
    QVERIFY(t.dock->tiles().isEmpty());
    QVERIFY(shaders->tiles().isEmpty());
    // Opened from another working folder: the relative name still finds the wood beside the file.
    const QString working = QDir::currentPath();
    // Folder b has a wood.png of its own with side 8. If the relative name were looked up in the
    // working folder, the tile would get that one and not the image with side 2.
    QDir::setCurrent(t.file("b"));
    const bool opened = t.doc.solution()->open(file);
    // Restored before the result is checked, because a failing QVERIFY returns at once and would
    // leave later tests in the wrong working folder.
    QDir::setCurrent(working);
    QVERIFY(opened);

    // Shaders: the sorted order, the large size, b current and selected.
    QCOMPARE(shaders->itemSizeMode(), 2);
    const QList<KZShaderItem *> shaderTiles = shaders->tiles();
    QCOMPARE(shaderTiles.size(), 2);
    QCOMPARE(shaderTiles.at(0)->name(), QStringLiteral("a"));
    QCOMPARE(shaderTiles.at(1)->name(), QStringLiteral("b"));
    QCOMPARE(shaderTiles.at(0)->itemSize(), KZShaderItem::tileSize(2));
    QVERIFY(!shaderTiles.at(0)->isHidden());
    QCOMPARE(shaders->currentTile(), shaderTiles.at(1));
    QVERIFY(shaderTiles.at(1)->isSelected());
    QCOMPARE(t.doc.solution()->currentShader(), shaderTiles.at(1)->node());

    // Textures: the moved order and small size, each with its image, the absolute wood current.
    QCOMPARE(t.dock->itemSizeMode(), 0);
    const QList<KZTextureItem *> tiles = t.dock->tiles();
    QCOMPARE(tiles.size(), 3);
    QCOMPARE(tiles.at(0)->fileName(), QStringLiteral("wood.png"));
    QCOMPARE(tiles.at(0)->image().size(), QSize(2, 2));
    QVERIFY(tiles.at(0)->node()->isLoaded());
    QCOMPARE(tiles.at(1)->fileName(), t.file("a/wood.png"));
    QCOMPARE(tiles.at(1)->image().size(), QSize(4, 4));
    QCOMPARE(tiles.at(2)->name(), QStringLiteral("EmbeddedTex0"));
    QCOMPARE(tiles.at(2)->image().size(), QSize(3, 3));
    // A spare tile put into size mode 0 supplies the expected size, so no pixel count is written
    // into the test.
    KZTextureItem probe;
    QCOMPARE(tiles.at(0)->itemSize(), probe.setItemSize(0));
    QVERIFY(!tiles.at(2)->isHidden());
    QCOMPARE(t.dock->currentTile(), tiles.at(1));
    QCOMPARE(t.doc.solution()->currentTexture(), tiles.at(1)->node());
    // Face and slot indices still follow the project's list, which the tile order leaves alone.
    QCOMPARE(t.doc.project()->texture(0), tiles.at(1)->node());
    QCOMPARE(t.doc.project()->texture(1), tiles.at(0)->node());
    // The read is no step of its own; deleting a read texture and undoing it keeps its tile.
    QCOMPARE(t.doc.stack()->count(), 0);
    // Deletes through the project and not through the panel's action: the tile has to follow the
    // project's change by itself, and undo must bring back the same tile objects in the same
    // order.
    t.doc.project()->deleteNode(tiles.at(0)->node());
    QVERIFY(tiles.at(0)->isHidden());
    t.doc.stack()->undo();
    QVERIFY(!tiles.at(0)->isHidden());
    QCOMPARE(t.dock->tiles(), tiles);
}

// An open without modifiers (the recovery of a document whose open ended the program) reads no
// texture file: the file texture keeps its name, so that saving writes it back, and shows the null
// texture; the status line and the log name the file left out. An open as stored reads it.
void tst_KZTextureWidget::anOpenWithoutModifiersLeavesTextureFilesOut_data()
{
    // off is true for the row that opens with modifiers switched off; the checks use it directly
    // or negated, so one body serves both rows.
    QTest::addColumn<bool>("off");
    QTest::newRow("without modifiers") << true;
    QTest::newRow("as stored") << false;
}

void tst_KZTextureWidget::anOpenWithoutModifiersLeavesTextureFilesOut()
{
    QFETCH(bool, off);
    Textures t;
    const QString file = t.file("a/scene.kzm");
    t.doc.solution()->setFileName(file);
    QCOMPARE(t.dock->addTexture(QStringLiteral("wood.png")), 1);
    QVERIFY(t.doc.solution()->saveAs(file));
    t.doc.window->onMenuNew();

    // Created only now, so that it catches the messages of the open and none from the setup.
    kztest::MessageCatcher log;
    QVERIFY(t.doc.solution()->open(file, off ? KZSolution::Modifiers::SwitchedOff : KZSolution::Modifiers::AsStored));
    QCOMPARE(t.dock->tiles().size(), 1);
    KZTextureItem *tile = t.dock->tiles().first();
    QCOMPARE(tile->fileName(), QStringLiteral("wood.png"));
    QCOMPARE(tile->node()->isLoaded(), !off);
    // Only the equality is compared: the row without modifiers needs an image that is not 4 by 4,
    // whatever the size of the null texture.
    QCOMPARE(tile->image().size() == QSize(4, 4), !off);
    // The path is expected with the platform's own separators. The two checks below work both
    // ways: the text must appear when the file was left out and must be absent when it was read.
    const QString named = QDir::toNativeSeparators(t.file("a/wood.png")) + QStringLiteral(" was not loaded");
    QCOMPARE(log.contains(named), off);
    QCOMPARE(t.doc.status().contains(named), off);

    // Saved again, the name still loads as stored.
    const QString again = t.file("a/again.kzm");
    QVERIFY(t.doc.solution()->saveAs(again));
    t.doc.window->onMenuNew();
    QVERIFY(t.doc.solution()->open(again));
    QCOMPARE(t.dock->tiles().first()->image().size(), QSize(4, 4));
}

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included here, after
// the class.
KZ_TEST(tst_KZTextureWidget)
#include "tst_kztexturewidget.moc"
