/*
 * Fills a tile grid with one tile per texture node and keeps tiles, nodes and project in step.
 * Opening, dropping or embedding a texture builds the tile first, lets the tile create its node
 * and then hands that node to the project. makeTile works the other way round and wraps a tile
 * around a node that already exists. File images pass through one helper in both cases, and the
 * base grid then takes over placing and selection. Deleting goes through the project rather than
 * through the tile list.
 */
#include "ui/kztexturewidget.h"

#include "scene/kznodetype.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "scene/kzproctexturenode.h"
#include "scene/kzsolution.h"
#include "scene/kztextureitem.h"
#include "scene/kztexturenode.h"
#include "undo/kzundomacro.h"
#include "widgets/kzdialogservice.h"
#include "widgets/kzmarquee.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDropEvent>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QtDebug>

#include <algorithm>

kztexturewidget::kztexturewidget(QWidget *parent)
    : KZTypedTileGrid(2, QSize(54, 74), false, parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("textureWidget"));
    resize(400, 300);
    setMinimumSize(60, 60);
    setWindowTitle(QCoreApplication::translate("textureWidget", "textureWidget"));

    QMenuBar *bar = createMenuBar();
    QMenu *file = createMenu(bar, "menu_File", tr("File"));
    QMenu *edit = createMenu(bar, "menu_Edit", tr("Edit"));
    createViewMenu(bar, QStringLiteral("texWidget"));
    m_open = createAction(file, "texWidgetOpen", tr("Open"));
    m_delete = createAction(edit, "texWidgetDelete", tr("Delete"));
    m_sort = createAction(edit, "texWidgetSort", tr("Sort"));

    connect(m_open, &QAction::triggered, this, &kztexturewidget::onMenuOpen);
    connect(m_delete, &QAction::triggered, this, &kztexturewidget::onMenuDelete);
    connect(m_sort, &QAction::triggered, this, &kztexturewidget::onMenuSort);
    // Comes last because it sets the focus policy of the child widgets that exist at this moment;
    // a menu added after it would be missed.
    finishForm();
}

kztexturewidget::~kztexturewidget() = default;

void kztexturewidget::registerActions()
{
    KZSettings *settings = KZSettings::instance();
    if (!settings)
        return;
    settings->actionSources.append({widget(), 2, QCoreApplication::translate("kztexturewidget", "Texture Widget")});
    for (QAction *action : {m_open, m_delete, m_sort, sizeAction(0), sizeAction(1), sizeAction(2)})
        settings->commandActions.append(action);
}

// --- Hooks -------------------------------------------------------------------------------------

void kztexturewidget::connectTile(QWidget *tile)
{
    if (KZTextureItem *texture = qobject_cast<KZTextureItem *>(tile)) {
        // A tile can pass here again, since adoptTile takes back one that has left the list. The
        // unique connection keeps one click from running the slot twice.
        connect(texture, &KZTextureItem::onSelect, this, &kztexturewidget::onClickItem, Qt::UniqueConnection);
        connect(texture, &KZTextureItem::onContext, this, &kztexturewidget::onContextItem, Qt::UniqueConnection);
    }
}

bool kztexturewidget::isReorderable(const KZNode *node) const
{
    // Only file textures move; procedural and embedded ones keep their place.
    return node && node->nodeType() == N_FILETEXTURE;
}

QStringList kztexturewidget::liveNames() const
{
    // The names come from the project, not from the tiles, so uniqueName compares with what the
    // document holds. Without a project the list is empty and number 0 is free.
    QStringList names;
    if (const KZProject *project = KZProject::instance()) {
        for (int i = 0; i < project->textureCount(); ++i)
            names.append(project->texture(i)->name());
    }
    return names;
}

void kztexturewidget::setDocumentCurrent(KZNode *node)
{
    if (KZSolution *solution = KZSolution::instance())
        solution->setCurrentTexture(node);
}

// --- Adding ------------------------------------------------------------------------------------

namespace {

// Gives a file texture's tile its file name and image: the null-texture image when the file does
// not load (the load names the path and the reason in the status line and the log). Whether it
// loaded.
bool loadTileFile(KZTextureItem *tile, const QString &path, bool leftOut = false)
{
    // A file that is left out takes the same path as a failed load: a null image here, the
    // replacement picture below and false as the result.
    QImage image = leftOut ? QImage() : loadTextureImage(path);
    const bool loaded = !image.isNull();
    if (!loaded) {
        qDebug("failed load texture.");
        image = QImage(QStringLiteral(":/img/Resources/null_texture.png"));
    }
    tile->setFileName(path);
    // The tile keeps the path as it was given, while the watch gets the path derived from it. Both
    // are set after a failed load too.
    tile->watchFile(textureFilePath(path));
    tile->setImage(image);
    return loaded;
}

// An open without modifiers (the recovery of a document whose open ended the program) leaves the
// texture files unread, as a too large texture may be what ended it; each is named in the log and
// the status line. The file names stay, so that saving keeps them.
bool leavesTextureFilesOut(const QString &path)
{
    const KZSolution *solution = KZSolution::instance();
    // Without a solution nothing is left out, and the file is loaded in the usual way.
    if (!solution || !solution->opensWithModifiersOff())
        return false;
    const QString text = kztexturewidget::tr("%1 was not loaded: opened without modifiers, the texture files are left out.")
                             .arg(QDir::toNativeSeparators(textureFilePath(path)));
    qWarning().noquote() << text;
    KZSolution::instance()->message(text, 2);
    return true;
}

} // namespace

int kztexturewidget::addTexture(const QString &path)
{
    auto *tile = new KZTextureItem(tileArea());
    KZTextureNode *texture = tile->createTextureNode(N_FILETEXTURE);
    const bool loaded = loadTileFile(tile, path);
    QString name = path;
    // QFileInfo splits at backslashes only on Windows, so they are turned into slashes first.
    // baseName ends at the first dot: "C:\art\wood.dark.png" gives "wood". uniqueName is not
    // asked, so two files with the same base name ask for the same tile name.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    tile->setName(QFileInfo(name).baseName());
    appendTile(tile);
    if (KZProject *project = KZProject::instance())
        project->addNode(texture);
    texture->setLoaded(loaded);
    return loaded ? 1 : 0;
}

void kztexturewidget::makeTile(KZNode *node)
{
    auto *texture = qobject_cast<KZTextureNode *>(node);
    // A node that already has a tile is left alone; going on would wrap it in a second owning
    // pointer.
    if (!texture || texture->textureItem())
        return;
    auto *tile = new KZTextureItem(tileArea());
    // adoptTile keeps the hidden state, so this tile takes no cell until something shows it.
    // appendTile, in contrast, shows its tile at once.
    tile->hide();
    // Ownership of the node moves into the tile here, so the caller must not delete it afterwards.
    // The raw pointer used below relies on the tile keeping the node.
    tile->takeNode(std::unique_ptr<KZTextureNode>(texture));
    // A file texture loads as one opened here, its name kept as stored.
    if (auto *file = qobject_cast<KZFileTextureNode *>(texture))
        file->setLoaded(loadTileFile(tile, file->fileName(), leavesTextureFilesOut(file->fileName())));
    else if (auto *embedded = qobject_cast<KZEmbeddedTextureNode *>(texture))
        tile->setImage(embedded->image());  // shared: an edit of either copies it then
    else if (auto *procedural = qobject_cast<KZProcTextureNode *>(texture))
        tile->setImage(procedural->generateImage());
    adoptTile(tile);
}

bool kztexturewidget::addEmbeddedTexture(const QImage &image)
{
    auto *tile = new KZTextureItem(tileArea());
    KZTextureNode *texture = tile->createTextureNode(N_EMBEDDEDTEXTURE);
    // The lowest free number is added: with EmbeddedTex0 and EmbeddedTex1 in the project this one
    // becomes EmbeddedTex2.
    tile->setName(uniqueName(QStringLiteral("EmbeddedTex")));
    if (auto *embedded = qobject_cast<KZEmbeddedTextureNode *>(texture))
        embedded->setImage(image);
    tile->setImage(image);
    appendTile(tile);
    if (KZProject *project = KZProject::instance())
        project->addNode(texture);
    return true;
}

QStringList kztexturewidget::openFilters()
{
    QStringList formats;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        formats.append(QString::fromLatin1(format));
    // Sorted before the general filter is put in front, so that one stays first. A format "png"
    // then becomes "png (*.png)".
    std::sort(formats.begin(), formats.end());
    QStringList filters{tr("All File (*.*)")};
    for (const QString &format : qAsConst(formats))
        filters.append(format + QStringLiteral(" (*.") + format + QLatin1Char(')'));
    return filters;
}

void kztexturewidget::onMenuOpen()
{
    KZSolution *solution = KZSolution::instance();
    const QString folder = solution ? solution->currentDir().absolutePath() : QString();
    const QStringList files =
        KZDialogService::instance()->openFileNames(this, tr("Open Texture"), folder, openFilters());
    // An empty choice adds nothing. Without a solution the dialog still opens, but its answer is
    // dropped.
    if (files.isEmpty() || !solution)
        return;
    // Lives until the end of the function, so all the chosen files share one undo step, unlike
    // dropped files.
    KZUndoMacro macro(solution, tr("Add Node"));
    for (const QString &file : files)
        addTexture(file);
    resetGridSize();
    updateGrid();
    // updateGrid lays out only when the grid size differs from the stored one; this call places
    // the new tiles in either case.
    layoutTiles();
}

void kztexturewidget::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    // A drag without URLs may be a tile being reordered, which the base grid handles.
    if (!data->hasUrls()) {
        dropNode(event);
        return;
    }
    KZSolution *solution = KZSolution::instance();
    for (const QUrl &url : data->urls()) {
        // Remote URLs are passed over one by one, so the local files in the same drop are still
        // added.
        if (!url.isLocalFile() || !solution)
            continue;
        // Each file is a step of its own.
        KZUndoMacro macro(solution, tr("Add Node"));
        addTexture(url.toLocalFile());
    }
    event->acceptProposedAction();
    resetGridSize();
    tileArea()->hide();
    updateGrid();
    layoutTiles();
    tileArea()->show();
    event->accept();
    dropMarker()->hide();
}

// --- Edit menu ---------------------------------------------------------------------------------

void kztexturewidget::onMenuDelete()
{
    auto *tile = qobject_cast<KZTextureItem *>(currentTile());
    KZProject *project = KZProject::instance();
    if (!tile || !project)
        return;
    // Deselected first, because the tile is not used again once the project has deleted its node.
    tile->setSelected(false);
    project->deleteNode(tile->node());
    layoutTiles();
    // Clears the document's current texture and tells the listeners that no node is current now.
    announce(nullptr);
}

void kztexturewidget::onMenuSort()
{
    sortTiles();
}

// --- Tiles -------------------------------------------------------------------------------------

void kztexturewidget::setCurrentItem(KZTextureItem *tile)
{
    setCurrentTile(tile);
}

void kztexturewidget::onClickItem(KZTextureItem *tile)
{
    clickTile(tile);
}

void kztexturewidget::onContextItem(KZTextureItem *tile)
{
    Q_UNUSED(tile)
    QMenu menu(this);
    QAction *remove = menu.addAction(tr("Delete"));
    QAction *sort = menu.addAction(tr("Sort"));
    QAction *chosen = KZDialogService::instance()->execMenu(menu, QCursor::pos());
    // Both entries end in the slots of the Edit menu, so a change made there holds for both menus.
    if (chosen == remove)
        onMenuDelete();
    else if (chosen == sort)
        onMenuSort();
}
