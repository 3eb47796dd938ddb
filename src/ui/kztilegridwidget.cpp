/*
 * Lays out a scrollable panel of tiles in rows and handles selecting, reordering, sorting and
 * resizing them. One ordered list of tiles is the base: after a change of order or size, a layout
 * pass moves the widgets and rebuilds the map from tile to column and row, which the arrow keys
 * and the drop logic read. Hidden tiles stay in the list but get no entry in that map. Hooks
 * supply what a tile stands for, such as its node, name and selection. Clicks and arrow keys
 * announce the new current node to the document first and then by signal.
 */
#include "ui/kztilegridwidget.h"

#include "app/kzkeyboard.h"
#include "app/kzutility.h"
#include "scene/kzcontainernode.h"
#include "scene/kznodemimedata.h"
#include "scene/kzproject.h"
#include "scene/kzsettings.h"
#include "widgets/kzmarquee.h"
#include "widgets/kzscrollarea.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEasingCurve>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtDebug>

#include <algorithm>

namespace {

const char *const kNodeMime = "application/kznode";

} // namespace

KZTileGridWidget::KZTileGridWidget(int changeType, const QSize &tileSize, bool extraRightMargin, QWidget *parent)
    : KZDockWidget(parent)
    , m_tileWidth(tileSize.width())
    , m_tileHeight(tileSize.height())
    , m_changeType(changeType)
    , m_extraRightMargin(extraRightMargin)
{
    m_contents = new QWidget(this);
    m_contents->setObjectName(QStringLiteral("dockWidgetContents"));
    m_layout = new QVBoxLayout(m_contents);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_scroll = new KZScrollArea(m_contents);
    m_scroll->setObjectName(QStringLiteral("scrollArea"));
    m_scroll->setFrameStyle(0);
    m_scroll->setMinimumHeight(1);
    // Made without a parent, as setWidget below hands it to the scroll area. Its size is not left
    // to a layout; updateGrid sets it.
    m_tileArea = new QWidget;
    m_tileArea->setObjectName(QStringLiteral("tileArea"));
    m_tileArea->setMouseTracking(true);
    m_scroll->setWidget(m_tileArea);
    m_layout->addWidget(m_scroll);
    setWidget(m_contents);
    setTitleBarWidget(new KZDockWidgetTitleBar(this, false));
    setAcceptDrops(true);

    m_marker = new KZMarquee(m_tileArea);
    m_marker->hide();

    m_animation = new QVariantAnimation(this);
    const KZSettings *settings = KZSettings::instance();
    // The condition is grouped as (no settings or animateGui), so 250 ms also applies when there
    // is no settings object. The setting is read here, at construction, and animateToLayout takes
    // a duration of 0 to mean that tiles jump to their cells.
    m_animation->setDuration(!settings || settings->animateGui ? 250 : 0);
    m_animation->setEasingCurve(QEasingCurve::OutExpo);
    // The value is a percentage of the way that all moving tiles share; onAnimationValueChanged
    // turns it into a position for each tile.
    m_animation->setStartValue(0);
    m_animation->setEndValue(100);
    connect(m_animation, &QVariantAnimation::valueChanged, this, &KZTileGridWidget::onAnimationValueChanged);
    connect(m_animation, &QVariantAnimation::finished, this, &KZTileGridWidget::onAnimationFinished);
}

KZTileGridWidget::~KZTileGridWidget()
{
    // The tiles die with the tile area after this object's part is gone: stop listening first.
    for (QWidget *tile : qAsConst(m_tiles))
        disconnect(tile, nullptr, this, nullptr);
}

QMenuBar *KZTileGridWidget::createMenuBar()
{
    auto *bar = new QMenuBar(m_contents);
    bar->setObjectName(QStringLiteral("menuBar"));
    bar->setGeometry(0, 0, 605, 24);
    // Keeps the bar inside the panel on macOS, where a native menu bar would move to the top of
    // the screen.
    bar->setNativeMenuBar(false);
    connect(bar, &QMenuBar::hovered, this, [this] { setCursor(Qt::ArrowCursor); });
    // Index 0 puts the bar above the scroll area, which the constructor has already added to the
    // layout.
    m_layout->insertWidget(0, bar);
    return bar;
}

QMenu *KZTileGridWidget::createMenu(QMenuBar *bar, const char *objectName, const QString &title)
{
    auto *menu = new QMenu(bar);
    menu->setObjectName(QLatin1String(objectName));
    menu->setTitle(title);
    bar->addMenu(menu);
    return menu;
}

QAction *KZTileGridWidget::createAction(QMenu *menu, const char *objectName, const QString &text)
{
    auto *action = new QAction(m_contents);
    action->setObjectName(QLatin1String(objectName));
    action->setText(text);
    menu->addAction(action);
    return action;
}

QMenu *KZTileGridWidget::createViewMenu(QMenuBar *bar, const QString &prefix)
{
    QMenu *menu = createMenu(bar, "menu_View", tr("View"));
    const char *const sizes[3] = {QT_TR_NOOP("Small"), QT_TR_NOOP("Medium"), QT_TR_NOOP("Large")};
    for (int mode = 0; mode < 3; ++mode) {
        QAction *action = createAction(menu, "", tr(sizes[mode]));
        // Built from the untranslated word, so the name is the same in every language: the prefix
        // "texWidget" gives "texWidgetSmall".
        action->setObjectName(prefix + QLatin1String(sizes[mode]));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, mode] { setItemSizeMode(mode); });
        m_sizes[mode] = action;
    }
    // A checkable action toggles itself when chosen, so picking the present size again would leave
    // it unchecked. The marks are therefore set anew from m_sizeMode each time the menu opens.
    connect(menu, &QMenu::aboutToShow, this, [this] {
        for (int mode = 0; mode < 3; ++mode)
            m_sizes[mode]->setChecked(mode == m_sizeMode);
    });
    return menu;
}

void KZTileGridWidget::finishForm()
{
    // With ClickFocus a widget takes the keyboard focus by a click but not by Tab.
    for (QWidget *child : findChildren<QWidget *>())
        child->setFocusPolicy(Qt::ClickFocus);
}

// --- Grid and layout ---------------------------------------------------------------------------

bool KZTileGridWidget::isShown(const QWidget *tile) const
{
    // Asks for the tile's own hidden flag, not isVisible, which is also false while the tile area
    // is hidden. Several methods hide the area during layout, and with isVisible they would count
    // no tiles.
    return !tile->isHidden();
}

QSize KZTileGridWidget::gridSize() const
{
    int available = width() - Margin;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    if (bar && bar->isVisible())
        available -= bar->width();
    const int step = m_tileWidth + Margin;
    int columns = step > 0 && available > 0 ? available / step : 0;
    // A panel narrower than one tile still gets one column, which also keeps the division below
    // from dividing by zero.
    if (columns == 0)
        columns = 1;
    int shown = 0;
    for (const QWidget *tile : m_tiles)
        shown += isShown(tile) ? 1 : 0;
    // Rounds up, with at least one full row: 7 shown tiles in 3 columns give (7 + 2) / 3 = 3 rows,
    // and no tiles give (3 + 2) / 3 = 1.
    const int rows = (qMax(shown, columns) + columns - 1) / columns;
    return QSize(columns, rows);
}

QList<QPoint> KZTileGridWidget::cellPositions(int count) const
{
    QList<QPoint> cells;
    // Guards the division for a grid size that has no columns yet. With 4 columns, index 5 lands
    // in column 1 of row 1.
    const int columns = qMax(1, m_gridSize.width());
    for (int i = 0; i < count; ++i) {
        const int c = i % columns;
        const int r = i / columns;
        cells.append(QPoint((m_tileWidth + Margin) * c + Margin, (m_tileHeight + Margin) * r + Margin));
    }
    return cells;
}

void KZTileGridWidget::layoutTiles()
{
    const int cellCount = qMin(m_tiles.size(), m_gridSize.width() * m_gridSize.height());
    const QList<QPoint> cells = cellPositions(cellCount);
    // This pass puts tile i on cell i, hidden ones included; the next pass packs the shown tiles
    // without gaps. With A, hidden B and C, C first goes to cell 2 and then to cell 1.
    for (int i = 0; i < cells.size(); ++i)
        m_tiles.at(i)->move(cells.at(i));
    const int columns = qMax(1, m_gridSize.width());
    m_cells.clear();
    int k = 0;
    for (QWidget *tile : qAsConst(m_tiles)) {
        if (!isShown(tile))
            continue;
        // Shown tiles beyond the stored grid get no entry in m_cells, so updateGrid has to run
        // before this method when tiles were added.
        if (k >= cells.size())
            break;
        tile->move(cells.at(k));
        m_cells.insert(tile, QPoint(k % columns, k / columns));
        ++k;
    }
}

void KZTileGridWidget::updateGrid()
{
    const QSize grid = gridSize();
    // The same grid means no work at all, so a caller that changed only the order must call
    // layoutTiles itself.
    if (grid == m_gridSize)
        return;
    const int extra = m_extraRightMargin ? Margin : 0;
    m_tileArea->setGeometry(0, 0, (m_tileWidth + Margin) * grid.width() + extra,
                            grid.height() * (m_tileHeight + Margin));
    // Stored before the layout, because layoutTiles reads its columns and rows from here.
    m_gridSize = grid;
    layoutTiles();
}

void KZTileGridWidget::resizeEvent(QResizeEvent *event)
{
    updateGrid();
    KZDockWidget::resizeEvent(event);
}

void KZTileGridWidget::relayout(bool hideWhileLaying)
{
    if (hideWhileLaying)
        m_tileArea->hide();
    updateGrid();
    layoutTiles();
    if (hideWhileLaying)
        m_tileArea->show();
}

void KZTileGridWidget::setItemSizeMode(int mode)
{
    m_tileArea->hide();
    // The size of the last tile becomes the cell size, so all tiles are expected to be equally
    // large in one mode. An empty grid keeps its cell size until adoptTile brings in a tile.
    for (QWidget *tile : qAsConst(m_tiles)) {
        const QSize size = setTileItemSize(tile, mode);
        m_tileWidth = size.width();
        m_tileHeight = size.height();
    }
    m_sizeMode = mode;
    resetGridSize();
    updateGrid();
    layoutTiles();
    m_tileArea->show();
}

void KZTileGridWidget::restoreTiles(const QList<QWidget *> &tiles, int mode)
{
    for (QWidget *tile : tiles)
        adoptTile(tile);
    // The given list becomes the order as it stands, so it must hold no nulls or duplicates;
    // restoreOrder builds such a list. With tiles A B C D and the list C A, the result is C A B D.
    QList<QWidget *> order = tiles;
    // Tiles the list did not name keep their place after the named ones.
    for (QWidget *tile : qAsConst(m_tiles)) {
        if (!order.contains(tile))
            order.append(tile);
    }
    m_tiles = order;
    // A stored mode outside the three sizes is brought into range, for example 7 becomes 2.
    setItemSizeMode(qBound(0, mode, 2));
}

QList<KZNode *> KZTileGridWidget::tileOrder() const
{
    QList<KZNode *> nodes;
    for (const QWidget *tile : m_tiles) {
        // Hidden tiles and deleted nodes are left out, so when restoreOrder reads this list back,
        // their tiles follow the named ones.
        KZContainerNode *node = isShown(tile) ? tileNode(tile) : nullptr;
        if (node && !node->isDeleted())
            nodes.append(node);
    }
    return nodes;
}

void KZTileGridWidget::restoreOrder(const QList<KZNode *> &nodes, int mode)
{
    QList<QWidget *> order;
    for (KZNode *node : nodes) {
        for (QWidget *tile : qAsConst(m_tiles)) {
            // A node without a tile is passed over, and one listed twice places its tile once, at
            // its first position.
            if (node && tileNode(tile) == node && !order.contains(tile))
                order.append(tile);
        }
    }
    restoreTiles(order, mode);
}

KZTilePanel::Tiles KZTileGridWidget::takeTiles()
{
    Tiles aside;
    aside.current = m_current;
    aside.sizeMode = m_sizeMode;
    // Room first: once a tile is hidden nothing allocates (a shortage leaves the panel as it was).
    aside.tiles.reserve(m_tiles.size());
    aside.hidden.reserve(m_tiles.size());
    for (QWidget *tile : qAsConst(m_tiles)) {
        aside.tiles.append(tile);
        // Read before the tile is hidden below, and kept at the same index as the tile, because
        // putTiles pairs the two lists by index.
        aside.hidden.append(tile->isHidden());
        tile->hide();
    }
    // The tiles keep their connections: a tile deleted while aside is forgotten as ever.
    m_tiles.clear();
    m_cells.clear();
    m_starts.clear();
    m_targets.clear();
    m_current = nullptr;
    relayout(false);
    return aside;
}

void KZTileGridWidget::putTiles(const Tiles &tiles)
{
    for (int i = 0; i < tiles.tiles.size(); ++i) {
        QWidget *tile = tiles.tiles.at(i);
        // An empty entry or a tile already in the grid is skipped; i still counts it, so the
        // hidden flags stay matched.
        if (!tile || m_tiles.contains(tile))
            continue;
        // Appended directly, not through adoptTile: the tile kept its connections, and adopting it
        // would connect its destroyed signal a second time.
        m_tiles.append(tile);
        tile->setHidden(tiles.hidden.value(i, false));
    }
    if (tiles.current && m_tiles.contains(tiles.current))
        m_current = tiles.current;
    setItemSizeMode(qBound(0, tiles.sizeMode, 2));
}

// --- Tiles -------------------------------------------------------------------------------------

QString KZTileGridWidget::uniqueName(const QString &name) const
{
    QString base = name;
    // Digits go wherever they stand, not only at the end: "Tex2b7" becomes "Texb", and the search
    // starts with "Texb0".
    base.remove(QRegularExpression(QStringLiteral("[0-9]")));
    const QStringList names = liveNames();
    QString candidate;
    for (int n = 0; n < 1000; ++n) {
        candidate = QStringLiteral("%1%2").arg(base).arg(n);
        if (!names.contains(candidate))
            break;
    }
    return candidate;
}

void KZTileGridWidget::adoptTile(QWidget *tile)
{
    // Only a tile of this grid's area can be one of its tiles: a new one is not looked for among
    // them (an import adds thousands).
    if (!tile || (tile->parent() == m_tileArea && m_tiles.contains(tile)))
        return;
    // Saved because setParent hides a widget; without restoring it, a shown tile would drop out of
    // the layout.
    const bool hidden = tile->isHidden();
    tile->setParent(m_tileArea);
    tile->setHidden(hidden);
    const QSize size = setTileItemSize(tile, m_sizeMode);
    m_tileWidth = size.width();
    m_tileHeight = size.height();
    m_tiles.append(tile);
    connectTile(tile);
    // This keeps a deleted tile from staying in the list as a dangling pointer. The lambda
    // captures the pointer by value for use as a key.
    connect(tile, &QObject::destroyed, this, [this, tile] { forgetTile(tile); });
}

void KZTileGridWidget::appendTile(QWidget *tile)
{
    // Hidden while it is given its parent, size and connections, then shown whatever its state was
    // before.
    tile->hide();
    adoptTile(tile);
    tile->show();
}

void KZTileGridWidget::forgetTile(QWidget *tile)
{
    // May run from the destroyed signal, when the widget part of the tile is already gone, so the
    // pointer is only compared and looked up here, not followed.
    m_tiles.removeAll(tile);
    m_cells.remove(tile);
    m_starts.remove(tile);
    m_targets.remove(tile);
    if (m_current == tile)
        m_current = nullptr;
}

void KZTileGridWidget::removeTile(KZNode *node)
{
    for (QWidget *tile : qAsConst(m_tiles)) {
        if (node && tileNode(tile) == node) {
            // The tile itself lives on, so its later deletion must not call back here, and
            // adopting it again must not leave two such connections.
            disconnect(tile, &QObject::destroyed, this, nullptr);
            forgetTile(tile);
            // Leaving at once is required: forgetTile has changed the list that this loop walks.
            return;
        }
    }
}

void KZTileGridWidget::sortTiles()
{
    // The stable sort keeps tiles with equal names in the order they had.
    std::stable_sort(m_tiles.begin(), m_tiles.end(),
                     [this](const QWidget *a, const QWidget *b) { return tileName(a) < tileName(b); });
    resetGridSize();
    updateGrid();
    layoutTiles();
}

// --- Current tile ------------------------------------------------------------------------------

void KZTileGridWidget::announce(KZNode *node)
{
    // The document is changed before the signal goes out, so a listener that asks it for the
    // current node gets the new one.
    setDocumentCurrent(node);
    emit onNodeChanged(node, m_changeType);
}

void KZTileGridWidget::clickTile(QWidget *tile)
{
    if (!tile)
        return;
    setFocus(Qt::MouseFocusReason);
    const Qt::KeyboardModifiers modifiers = KZKeyboard::modifiers();
    const bool wasSelected = isTileSelected(tile);
    if (!modifiers.testFlag(Qt::ShiftModifier)) {
        for (QWidget *other : qAsConst(m_tiles)) {
            if (other != tile)
                setTileSelected(other, false);
        }
    }
    // A plain click leaves just this tile selected, and Shift keeps the others. Ctrl on a selected
    // tile deselects it; the others were cleared above unless Shift was held too. After a
    // deselection there is no current tile, and null is announced.
    const bool selected = !(modifiers.testFlag(Qt::ControlModifier) && wasSelected);
    setTileSelected(tile, selected);
    for (QWidget *other : qAsConst(m_tiles))
        other->update();
    m_current = selected ? tile : nullptr;
    announce(selected ? tileNode(tile) : nullptr);
}

void KZTileGridWidget::setCurrentTile(QWidget *tile)
{
    // A tile that is not in the grid counts as none: the selection is cleared and null is
    // announced.
    if (tile && !m_tiles.contains(tile))
        tile = nullptr;
    m_current = tile;
    for (QWidget *other : qAsConst(m_tiles))
        setTileSelected(other, false);
    if (tile)
        setTileSelected(tile, true);
    announce(tile ? tileNode(tile) : nullptr);
}

void KZTileGridWidget::setCurrentNode(KZNode *node)
{
    // Unlike setCurrentTile this does not announce, so it can answer a change of the current node
    // without setting off another one.
    for (QWidget *tile : qAsConst(m_tiles))
        setTileSelected(tile, false);
    if (!node)
        return;
    for (QWidget *tile : qAsConst(m_tiles)) {
        if (tileNode(tile) == node) {
            m_current = tile;
            setTileSelected(tile, true);
            return;
        }
    }
}

void KZTileGridWidget::keyPressEvent(QKeyEvent *event)
{
    QPoint step;
    switch (event->key()) {
    case Qt::Key_Left: step = QPoint(-1, 0); break;
    case Qt::Key_Up: step = QPoint(0, -1); break;
    case Qt::Key_Right: step = QPoint(1, 0); break;
    case Qt::Key_Down: step = QPoint(0, 1); break;
    default: break;
    }
    if (!m_current || step.isNull()) {
        KZDockWidget::keyPressEvent(event);
        return;
    }
    // There is no wrapping: Left from column 0 asks for column -1, which no tile has, and the key
    // goes on to the base class.
    const QPoint target = gridCell(m_current) + step;
    QWidget *found = nullptr;
    for (QWidget *tile : qAsConst(m_tiles)) {
        // The contains test matters because value() gives (0, 0) for a tile without a cell, which
        // would pass for the first cell.
        if (isShown(tile) && m_cells.contains(tile) && m_cells.value(tile) == target) {
            found = tile;
            break;
        }
    }
    if (!found) {
        KZDockWidget::keyPressEvent(event);
        return;
    }
    m_scroll->ensureVisible(found->x(), found->y(), 50, 50);
    m_current = found;
    for (QWidget *tile : qAsConst(m_tiles)) {
        setTileSelected(tile, false);
        tile->update();
    }
    setTileSelected(found, true);
    found->update();
    announce(tileNode(found));
}

// --- Drag and drop -----------------------------------------------------------------------------

KZTileGridWidget::DropPlace KZTileGridWidget::dropPlace(const QPoint &pos) const
{
    DropPlace place;
    // The marker stands just right of a tile: at its right edge plus one pixel.
    auto rightOf = [this](const QWidget *tile) {
        return QRect(tile->geometry().right() + dpiScaled(1), tile->y(), Margin, tile->height());
    };
    int hit = -1;
    bool after = false;
    for (int i = 0; i < m_tiles.size(); ++i) {
        const QWidget *tile = m_tiles.at(i);
        if (!isShown(tile))
            continue;
        // Growing the tile by the margin makes the gaps count as hits. Where the grown areas of
        // neighbours overlap, the tile earlier in the list wins.
        const QRect grown = tile->geometry().adjusted(-Margin, -Margin, Margin, Margin);
        if (grown.contains(pos)) {
            hit = i;
            // The right half of the grown area means after this tile, the left half before it.
            after = pos.x() >= grown.right() - grown.width() / 2;
            break;
        }
    }
    const QWidget *last = nullptr;
    for (int i = m_tiles.size() - 1; i >= 0 && !last; --i)
        last = isShown(m_tiles.at(i)) ? m_tiles.at(i) : nullptr;
    if (hit < 0) {
        if (last)
            place.marker = rightOf(last);
        return place;
    }
    const QWidget *hitTile = m_tiles.at(hit);
    const bool lastColumn = gridCell(hitTile).x() == m_gridSize.width() - 1;
    if (after) {
        place.position = -1;
        // The place after a tile is given as the index of the next shown tile, skipping hidden
        // ones; if none follows it stays -1, which moveTileTo reads as the end.
        for (int i = hit + 1; i < m_tiles.size(); ++i) {
            if (isShown(m_tiles.at(i))) {
                place.position = i;
                break;
            }
        }
        // After the last tile, or after a tile at the end of its row: the marker stays beside it.
        if (lastColumn || place.position < 0) {
            place.marker = rightOf(hitTile);
            return place;
        }
    } else {
        place.position = hit;
    }
    const QWidget *before = m_tiles.at(place.position);
    place.marker = QRect(before->x() - Margin, before->y(), Margin, before->height());
    return place;
}

bool KZTileGridWidget::moveTileTo(QWidget *tile, int position)
{
    const int s = m_tiles.indexOf(tile);
    if (s < 0)
        return false;
    // position names the tile to stand before, counted before the move. Taking the tile out shifts
    // later ones down by one: from 1 to before 4 gives 3, while from 4 to before 1 gives 1. From 1
    // to before 2 gives 1 again, so nothing moves.
    int to = 0;
    if (position < 0 || position >= m_tiles.size())
        to = m_tiles.size() - 1;
    else if (s < position)
        to = position - 1;
    else
        to = position;
    if (to == s)
        return false;
    m_tiles.move(s, to);
    return true;
}

void KZTileGridWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // Each drag is let in here; dragMoveEvent and dropNode decide whether its node can be placed.
    event->accept();
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void KZTileGridWidget::dragMoveEvent(QDragMoveEvent *event)
{
    const KZProject *project = KZProject::instance();
    const KZNode *node = nodeFromMimeData(event->mimeData());
    if (!node || !project || !project->contains(node) || !isReorderable(node)) {
        m_marker->hide();
        return;
    }
    // The event position is relative to the panel; mapping it to the tile area takes the scroll
    // offset into account.
    const DropPlace place = dropPlace(m_tileArea->mapFrom(this, event->pos()));
    m_marker->setGeometry(place.marker);
    m_marker->show();
    m_marker->raise();
    KZDockWidget::dragMoveEvent(event);
}

void KZTileGridWidget::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_marker->hide();
    KZDockWidget::dragLeaveEvent(event);
}

bool KZTileGridWidget::dropNode(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasFormat(QLatin1String(kNodeMime))) {
        // A payload resolves only through the registry of live nodes; it must also be this
        // document's node.
        KZNode *node = nodeFromMimeData(data);
        const KZProject *project = KZProject::instance();
        if (!node || !project || !project->contains(node)) {
            qDebug("illegal nodes.");
            return false;
        }
        QWidget *tile = nullptr;
        for (QWidget *candidate : qAsConst(m_tiles)) {
            if (tileNode(candidate) == node)
                tile = candidate;
        }
        if (tile && isReorderable(node)) {
            // Lifts the dragged tile above the others, so that it passes over them while they
            // move.
            tile->raise();
            const DropPlace place = dropPlace(m_tileArea->mapFrom(this, event->pos()));
            if (moveTileTo(tile, place.position))
                animateToLayout();
        }
    }
    // Also reached when nothing was moved, such as for a node that is not reorderable: the drop
    // still counts as handled.
    event->accept();
    m_marker->hide();
    return true;
}

// --- Movement animation ------------------------------------------------------------------------

void KZTileGridWidget::animateToLayout()
{
    m_starts.clear();
    m_targets.clear();
    int shown = 0;
    for (const QWidget *tile : qAsConst(m_tiles))
        shown += isShown(tile) ? 1 : 0;
    const QList<QPoint> cells = cellPositions(shown);
    int k = 0;
    for (QWidget *tile : qAsConst(m_tiles)) {
        if (!isShown(tile))
            continue;
        // The list is already in its new order while the widgets still stand at their old places,
        // so the present position is the start and the cell at k the target.
        m_starts.insert(tile, qMakePair(float(tile->x()), float(tile->y())));
        m_targets.insert(tile, qMakePair(float(cells.at(k).x()), float(cells.at(k).y())));
        ++k;
    }
    if (m_animation->state() == QAbstractAnimation::Running) {
        // stop() does not emit finished, so the layout is done by hand. The starts were read
        // before this, so the new run sets out from where the tiles were caught.
        m_animation->stop();
        layoutTiles();
        m_tileArea->update();
    }
    // Without animation the final layout shows at once.
    if (m_animation->duration() <= 0) {
        onAnimationFinished();
        return;
    }
    m_animation->start();
}

bool KZTileGridWidget::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void KZTileGridWidget::onAnimationValueChanged(const QVariant &value)
{
    // A value that comes outside a run must not move tiles, since m_starts may still hold the
    // positions of an earlier one.
    if (m_animation->state() != QAbstractAnimation::Running)
        return;
    // Turns the percentage into a fraction: at 25 a tile going from x 10 to 110 stands at 35.
    // Above 0.98 the tile is put right on its target.
    double t = value.toInt() * 0.01;
    if (t > 0.98)
        t = 1.0;
    for (auto it = m_starts.constBegin(); it != m_starts.constEnd(); ++it) {
        const QPair<float, float> target = m_targets.value(it.key());
        const double x = it.value().first + (target.first - it.value().first) * t;
        const double y = it.value().second + (target.second - it.value().second) * t;
        it.key()->move(int(x), int(y));
    }
}

void KZTileGridWidget::onAnimationFinished()
{
    // Puts the tiles exactly on their cells and rebuilds m_cells, which still describes the old
    // order while the tiles are moving.
    layoutTiles();
    m_tileArea->update();
}
