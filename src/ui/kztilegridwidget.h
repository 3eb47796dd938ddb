#pragma once

#include "scene/kztilepanel.h"
#include "widgets/kzdockwidget.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QSize>

class KZContainerNode;
class KZMarquee;
class KZNode;
class KZScrollArea;
class QAction;
class QMenu;
class QMenuBar;
class QVBoxLayout;
class QVariant;
class QVariantAnimation;

// The common part of the material and texture panels: tiles in a grid that reflows with the
// panel's width. It keeps the tile list in display order (hidden tiles, those of deleted nodes,
// stay listed but take no cell), lays the grid out for one of three tile sizes, gives tiles unique
// names, selects by click (Shift adds, Ctrl on a selected tile deselects), moves the current tile
// with the arrow keys, and reorders tiles dropped onto the panel, with a marker where the tile
// would land and a short movement animation.
//
// A subclass is the panel of one kind: it builds the menus and says how its tiles are read and
// written (the hooks below). The tiles are Qt children of the tile area and own their nodes;
// the panel deletes none of them itself and forgets a tile when it is destroyed.
class KZTileGridWidget : public KZDockWidget, public KZTilePanel
{
    Q_OBJECT
public:
    // The gap to the left of and above every tile (not scaled for the screen).
    enum { Margin = 4 };

    // A place in the tile list found by the drop hit test: the list position a tile would be put
    // before (-1 for the end of the list or no tile hit), and where the marker stands.
    struct DropPlace
    {
        int position = -1;
        QRect marker;
    };

    // changeType: the type the node-change signal carries; tileSize: the size before the first
    // tile; extraRightMargin: the tile area is one margin wider than its columns.
    KZTileGridWidget(int changeType, const QSize &tileSize, bool extraRightMargin, QWidget *parent = nullptr);
    ~KZTileGridWidget() override;

    QList<QWidget *> tileWidgets() const { return m_tiles; }
    QWidget *currentTile() const { return m_current; }
    QWidget *tileArea() const { return m_tileArea; }
    KZScrollArea *scrollArea() const { return m_scroll; }
    KZMarquee *dropMarker() const { return m_marker; }
    QSize tileSize() const { return QSize(m_tileWidth, m_tileHeight); }
    // The (columns, rows) of the last layout; (0, 0) before the first one.
    QSize storedGridSize() const { return m_gridSize; }
    // The (columns, rows) the panel's width gives now: at least one column and one row.
    QSize gridSize() const;
    // The cell (column, row) a visible tile was laid out in.
    QPoint gridCell(const QWidget *tile) const { return m_cells.value(tile, QPoint(-1, -1)); }

    int itemSizeMode() const { return m_sizeMode; }
    // The View menu's Small (0), Medium (1) and Large (2) entries.
    QAction *sizeAction(int mode) const { return m_sizes[qBound(0, mode, 2)]; }
    void setItemSizeMode(int mode);
    // The tile's name with every digit removed and the first free counter from 0 to 999 appended
    // (free among the live nodes of the panel's kind); base999 when all are taken.
    QString uniqueName(const QString &name) const;

    // Lays the tiles out again, the tile area hidden meanwhile when asked.
    void relayout(bool hideWhileLaying) override;
    void adoptTile(QWidget *tile) override;
    void setCurrentTile(QWidget *tile) override;
    void removeTile(KZNode *node) override;
    QList<KZNode *> tileOrder() const override;
    int tileSizeMode() const override { return m_sizeMode; }
    void restoreOrder(const QList<KZNode *> &nodes, int mode) override;
    Tiles takeTiles() override;
    void putTiles(const Tiles &tiles) override;
    // Replaces the list (the tiles of a file that was read, in its stored order) and sizes them.
    void restoreTiles(const QList<QWidget *> &tiles, int mode);

    // Sorts the tiles by name (hidden ones too) and lays them out; not undoable.
    void sortTiles();
    // Selects a tile as a click with the held modifiers does, and announces the result.
    void clickTile(QWidget *tile);
    // Follows the node made current elsewhere: every tile is deselected and the node's tile, when
    // the panel has one, becomes current and selected. Announces nothing.
    void setCurrentNode(KZNode *node) override;

    // The drop place for a point of the tile area.
    DropPlace dropPlace(const QPoint &tileAreaPos) const;
    // Moves a tile of the list to a drop place (-1: the end); false when nothing moved.
    bool moveTileTo(QWidget *tile, int position);
    bool isAnimating() const;

signals:
    void onNodeChanged(KZNode *node, int type);

protected:
    // --- Hooks of the panel's kind -------------------------------------------------------------
    virtual KZContainerNode *tileNode(const QWidget *tile) const = 0;
    virtual QString tileName(const QWidget *tile) const = 0;
    virtual void setTileName(QWidget *tile, const QString &name) = 0;
    virtual bool isTileSelected(const QWidget *tile) const = 0;
    virtual void setTileSelected(QWidget *tile, bool selected) = 0;
    // Sizes the tile for a mode and returns its new size.
    virtual QSize setTileItemSize(QWidget *tile, int mode) = 0;
    // Connects the tile's select and context signals to the panel.
    virtual void connectTile(QWidget *tile) = 0;
    // Whether a dragged node is one whose tile moves by dragging.
    virtual bool isReorderable(const KZNode *node) const = 0;
    // The names of the live nodes of the panel's kind.
    virtual QStringList liveNames() const = 0;
    // The document's current material or texture becomes the node (null for none).
    virtual void setDocumentCurrent(KZNode *node) = 0;

    // The form contents' layout: a subclass inserts its menu bar at the top.
    QVBoxLayout *formLayout() const { return m_layout; }
    // A menu bar made the way every tile panel has it, inserted above the tiles.
    QMenuBar *createMenuBar();
    // A menu of the menu bar, and an action of a menu (a child of the form contents).
    QMenu *createMenu(QMenuBar *bar, const char *objectName, const QString &title);
    QAction *createAction(QMenu *menu, const char *objectName, const QString &text);
    // The View menu "menu_View" with the checkable tile sizes Small, Medium and Large, their
    // object names the prefix followed by the size; it checks the size in use when it opens.
    QMenu *createViewMenu(QMenuBar *bar, const QString &prefix);
    // Makes the node current in the document and emits the node change.
    void announce(KZNode *node);
    // Appends a tile made by the panel: a child of the tile area, sized, listed, connected, shown.
    void appendTile(QWidget *tile);
    // Finishes construction: click focus for every child widget.
    void finishForm();
    // The resize handling without an event: a new grid size resizes the tile area and lays out.
    void updateGrid();
    void layoutTiles();
    // Forces the next updateGrid to resize and lay out.
    void resetGridSize() { m_gridSize = QSize(0, 0); }
    // Runs the movement animation from the tiles' positions to their cells.
    void animateToLayout();
    // Handles a node payload dropped on the panel (reorder); false when it was "illegal".
    bool dropNode(QDropEvent *event);

    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;

private:
    void onAnimationValueChanged(const QVariant &value);
    void onAnimationFinished();
    void forgetTile(QWidget *tile);
    bool isShown(const QWidget *tile) const;
    // The cell positions of the first count cells, row by row.
    QList<QPoint> cellPositions(int count) const;

    QWidget *m_contents = nullptr;
    QVBoxLayout *m_layout = nullptr;
    KZScrollArea *m_scroll = nullptr;
    QWidget *m_tileArea = nullptr;
    KZMarquee *m_marker = nullptr;
    QVariantAnimation *m_animation = nullptr;
    QWidget *m_current = nullptr;
    QAction *m_sizes[3] = {};
    QList<QWidget *> m_tiles;
    QHash<const QWidget *, QPoint> m_cells;
    QHash<QWidget *, QPair<float, float>> m_starts;
    QHash<QWidget *, QPair<float, float>> m_targets;
    QSize m_gridSize{0, 0};
    int m_tileWidth = 0;
    int m_tileHeight = 0;
    int m_sizeMode = 1;
    int m_changeType = 0;
    bool m_extraRightMargin = false;
};
