#pragma once

#include <QList>
#include <QPointer>
#include <QVector>

class KZNode;
class QImage;
class QString;
class QWidget;

// The material or texture panel as the document sees it: the panels hold the tiles (which own
// their nodes) and lay them out, while the project and the undo commands add, hide and show them.
// The main window registers its two panels at start-up; without a panel (tests of the document
// alone) every call site simply skips the panel's part.
class KZTilePanel
{
public:
    virtual ~KZTilePanel();

    // A tile made elsewhere (a file reader, an importer) joins the panel: it becomes a child of
    // the tile area, takes the panel's tile size and is appended to the tile list. A tile already
    // in the list is left alone.
    virtual void adoptTile(QWidget *tile) = 0;
    // Lays the tiles out again; hidden tiles take no cell.
    virtual void relayout(bool hideWhileLaying) = 0;
    // Makes a tile current (null for none) and announces it to the window.
    virtual void setCurrentTile(QWidget *tile) = 0;
    // Takes the node's tile out of the list without deleting it.
    virtual void removeTile(KZNode *node) = 0;
    // A node made without a tile (a file reader builds bare nodes) gets one, which takes the node
    // over and joins the panel hidden; adding the node to the document shows it.
    virtual void makeTile(KZNode *node) = 0;
    // The nodes of the shown tiles in display order, and the tile size (0 small, 1 medium,
    // 2 large): what the document file stores.
    virtual QList<KZNode *> tileOrder() const = 0;
    virtual int tileSizeMode() const = 0;
    // Puts the named nodes' tiles first, in this order, and sizes every tile for the mode.
    virtual void restoreOrder(const QList<KZNode *> &nodes, int mode) = 0;
    // Makes the node's tile current and selected, every other tile deselected (null: none).
    virtual void setCurrentNode(KZNode *node) = 0;
    // The texture panel's own ways to add a texture with its tile (the project's addFileTexture
    // and addEmbeddedTexture); other panels add nothing. A file texture: 1 when its image loaded,
    // else 0. An embedded texture: true when it was added.
    virtual int addTexture(const QString &path);
    virtual bool addEmbeddedTexture(const QImage &image);

    // The tiles of a document set aside while an Open builds the file's beside it: each tile in
    // the panel's order with its hidden state (a tile deleted meanwhile drops out), the current
    // tile and the tile size.
    struct Tiles
    {
        QList<QPointer<QWidget>> tiles;
        QVector<bool> hidden;
        QPointer<QWidget> current;
        int sizeMode = 1;
    };
    // Hides every tile and takes them out of the panel (they stay the tile area's children, with
    // their nodes); the panel is then empty. Without a real panel nothing is taken.
    virtual Tiles takeTiles();
    // Makes such tiles the panel's tiles again, as they were, after the panel's own.
    virtual void putTiles(const Tiles &tiles);

    // The registered panels, or null.
    static KZTilePanel *shaderPanel();
    static KZTilePanel *texturePanel();
    static void setShaderPanel(KZTilePanel *panel);
    static void setTexturePanel(KZTilePanel *panel);
};
