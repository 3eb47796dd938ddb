#include "kzmaterialfixture.h"
#include "kzscripteddialogs.h"
#include "kztest.h"

#include "app/kzkeyboard.h"
#include "mesh/kzmeshnode.h"
#include "scene/kznodemimedata.h"
#include "scene/kzshaderitem.h"
#include "scene/kzshadernode.h"
#include "scene/kztilepanel.h"
#include "ui/kzshaderwidget.h"
#include "widgets/kzmarquee.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <memory>

using kzscene::Document;

namespace {

// A material panel of its own, built with the movement animation off, standing in for the
// window's panel while it exists. Its width gives two columns of medium tiles.
struct Dock
{
    explicit Dock(Document &doc)
    {
        doc.settings->animateGui = false;
        dock = std::make_unique<kzshaderwidget>();
        KZTilePanel::setShaderPanel(dock.get());
        dock->resize(2 * (dock->tileSize().width() + KZTileGridWidget::Margin) + KZTileGridWidget::Margin + 6,
                     400);
        dock->show();
        window = doc.window->shaderWidget();
    }
    ~Dock()
    {
        dock.reset();
        KZTilePanel::setShaderPanel(window);
    }
    QStringList names() const
    {
        QStringList list;
        for (KZShaderItem *tile : dock->tiles())
            list << tile->name();
        return list;
    }
    // A point of the tile area in the dock's coordinates.
    QPoint at(const QPoint &tileAreaPoint) const { return dock->tileArea()->mapTo(dock.get(), tileAreaPoint); }
    void drop(KZNode *node, const QPoint &tileAreaPoint, bool *accepted = nullptr)
    {
        std::unique_ptr<QMimeData> data(createNodeMimeData(node));
        enter(data.get(), tileAreaPoint);
        QDropEvent event(at(tileAreaPoint), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dock.get(), &event);
        if (accepted)
            *accepted = event.isAccepted();
    }
    // Drag and drop events reach the widget that took the drag's entry.
    void enter(const QMimeData *data, const QPoint &tileAreaPoint)
    {
        QDragEnterEvent event(at(tileAreaPoint), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dock.get(), &event);
    }
    void hover(KZNode *node, const QPoint &tileAreaPoint)
    {
        std::unique_ptr<QMimeData> data(createNodeMimeData(node));
        enter(data.get(), tileAreaPoint);
        QDragMoveEvent event(at(tileAreaPoint), Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dock.get(), &event);
    }
    std::unique_ptr<kzshaderwidget> dock;
    kzshaderwidget *window = nullptr;
};

// A point in a quarter of a tile: the left quarter (before) or the right quarter (after).
QPoint quarter(const QWidget *tile, bool right)
{
    const QRect g = tile->geometry();
    return QPoint(right ? g.right() - g.width() / 4 : g.left() + g.width() / 4, g.center().y());
}

} // namespace

class tst_KZShaderWidget : public QObject
{
    Q_OBJECT

private slots:
    void emptyDockHasOneCell();
    void newShadersAreNumberedAndClonesRenamed();
    void dropReordersTiles_data();
    void dropReordersTiles();
    void foreignDropsChangeNothing();
    void clickSelection();
    void deletedTilesTakeNoCell();
    void selectUsedNodeNarrowsSelection();
    void createMenuAddsTile();
};

void tst_KZShaderWidget::emptyDockHasOneCell()
{
    Document doc;
    Dock d(doc);
    // Room for one tile; then narrower than a tile.
    d.dock->resize(d.dock->tileSize().width() + 2 * KZTileGridWidget::Margin + 2, 100);
    QCOMPARE(d.dock->gridSize(), QSize(1, 1));
    // Wider: more columns, still one row.
    d.dock->resize(4 * d.dock->tileSize().width(), 100);
    QCOMPARE(d.dock->gridSize().height(), 1);
    // Without a material these do nothing.
    d.dock->deleteAction()->trigger();
    d.dock->cloneAction()->trigger();
    d.dock->selectUsedAction()->trigger();
    QCOMPARE(doc.stack()->count(), 0);
    QVERIFY(d.dock->tiles().isEmpty());

    // Narrower than one large tile: still one column.
    d.dock->addShader(N_BASICSHADER);
    d.dock->sizeAction(2)->trigger();
    d.dock->resize(d.dock->minimumWidth(), 100);
    QVERIFY(d.dock->width() < d.dock->tileSize().width());
    QCOMPARE(d.dock->gridSize(), QSize(1, 1));
}

void tst_KZShaderWidget::newShadersAreNumberedAndClonesRenamed()
{
    Document doc;
    Dock d(doc);
    KZShaderItem *first = d.dock->addShader(N_BASICSHADER);
    KZShaderItem *second = d.dock->addShader(N_BASICSHADER);
    QCOMPARE(d.names(), (QStringList{"shader0", "shader1"}));
    QCOMPARE(doc.solution()->currentShader(), second->node());
    QCOMPARE(d.dock->currentTile(), second);

    // A clone of metal12 is metal0 and carries the material's values.
    first->setName(QStringLiteral("metal12"));
    auto *metal = qobject_cast<KZBasicShaderNode *>(first->node());
    metal->ambient = QColor(1, 2, 3);
    metal->shininess = 5000;
    d.dock->setCurrentItem(first);
    d.dock->cloneAction()->trigger();
    QCOMPARE(d.names(), (QStringList{"metal12", "shader1", "metal0"}));
    auto *copy = qobject_cast<KZBasicShaderNode *>(doc.solution()->currentShader());
    QVERIFY(copy && copy != metal);
    QCOMPARE(copy->ambient, QColor(1, 2, 3));
    QCOMPARE(copy->shininess, 1000);

    // The name of a deleted material is free again; its tile stays listed, hidden.
    d.dock->setCurrentItem(second);
    d.dock->deleteAction()->trigger();
    QVERIFY(second->isHidden());
    QCOMPARE(doc.solution()->currentShader(), nullptr);
    QCOMPARE(d.dock->addShader(N_BASICSHADER)->name(), QStringLiteral("shader0"));
    QCOMPARE(d.dock->addShader(N_BASICSHADER)->name(), QStringLiteral("shader1"));
    QCOMPARE(d.dock->tiles().size(), 5);
}

void tst_KZShaderWidget::dropReordersTiles_data()
{
    QTest::addColumn<int>("dragged");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QString>("marker");

    // Four tiles A B / C D in two columns. "marker" names the tile the marker stands beside:
    // "<X" left of X, ">X" right of X.
    QTest::newRow("empty area: to the end") << 0 << "below" << QStringList{"B", "C", "D", "A"} << ">D";
    QTest::newRow("right half of the last tile: to the end")
        << 0 << ">D" << QStringList{"B", "C", "D", "A"} << ">D";
    QTest::newRow("own left half: nothing") << 1 << "<B" << QStringList{"A", "B", "C", "D"} << "<B";
    QTest::newRow("left half of the next tile: nothing") << 1 << "<C" << QStringList{"A", "B", "C", "D"} << "<C";
    QTest::newRow("right half of a last-column tile: before the next row")
        << 0 << ">B" << QStringList{"B", "A", "C", "D"} << ">B";
    QTest::newRow("left half of an earlier tile") << 3 << "<B" << QStringList{"A", "D", "B", "C"} << "<B";
}

void tst_KZShaderWidget::dropReordersTiles()
{
    QFETCH(int, dragged);
    QFETCH(QString, where);
    QFETCH(QStringList, order);
    QFETCH(QString, marker);

    Document doc;
    Dock d(doc);
    for (const char *name : {"A", "B", "C", "D"})
        d.dock->addShader(N_BASICSHADER)->setName(QLatin1String(name));
    QCOMPARE(d.dock->storedGridSize(), QSize(2, 2));
    const QList<KZShaderItem *> tiles = d.dock->tiles();
    auto tileNamed = [&tiles](const QString &name) -> QWidget * {
        for (KZShaderItem *tile : tiles)
            if (tile->name() == name)
                return tile;
        return nullptr;
    };
    QPoint point;
    if (where == QLatin1String("below"))
        point = QPoint(2, d.dock->tileArea()->height() + 20);
    else
        point = quarter(tileNamed(where.mid(1)), where.startsWith(QLatin1Char('>')));

    KZNode *node = tiles.at(dragged)->node();
    d.hover(node, point);
    QVERIFY(d.dock->dropMarker()->isVisible());
    const QWidget *beside = tileNamed(marker.mid(1));
    const QRect m = d.dock->dropMarker()->geometry();
    QCOMPARE(m.size(), QSize(KZTileGridWidget::Margin, beside->height()));
    QCOMPARE(m.y(), beside->y());
    if (marker.startsWith(QLatin1Char('<')))
        QCOMPARE(m.x(), beside->x() - KZTileGridWidget::Margin);
    else
        QVERIFY(m.x() > beside->geometry().right());

    const int steps = doc.stack()->count();
    bool accepted = false;
    d.drop(node, point, &accepted);
    QVERIFY(accepted);
    QVERIFY(!d.dock->dropMarker()->isVisible());
    QCOMPARE(d.names(), order);
    // The final layout shows at once: the k-th tile in its cell; a reorder is no undo step.
    QVERIFY(!d.dock->isAnimating());
    const QList<KZShaderItem *> now = d.dock->tiles();
    for (int k = 0; k < now.size(); ++k)
        QCOMPARE(d.dock->gridCell(now.at(k)), QPoint(k % 2, k / 2));
    QCOMPARE(doc.stack()->count(), steps);
}

void tst_KZShaderWidget::foreignDropsChangeNothing()
{
    Document doc;
    Dock d(doc);
    d.dock->addShader(N_BASICSHADER);
    d.dock->addShader(N_BASICSHADER);
    const QStringList before = d.names();
    const QPoint start = quarter(d.dock->tiles().first(), false);

    // A mesh node: no marker, accepted, nothing moves.
    KZMeshNode *mesh = doc.addMesh();
    d.hover(mesh, start);
    QVERIFY(!d.dock->dropMarker()->isVisible());
    bool accepted = false;
    d.drop(mesh, start, &accepted);
    QVERIFY(accepted);
    QCOMPARE(d.names(), before);

    // Files.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/wood.png"))});
    d.enter(&files, start);
    QDropEvent fileDrop(d.at(start), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d.dock.get(), &fileDrop);
    QVERIFY(fileDrop.isAccepted());
    QCOMPARE(d.names(), before);

    // A node that is not the document's: logged and refused.
    KZNullNode stray;
    QTest::ignoreMessage(QtDebugMsg, "illegal nodes.");
    d.drop(&stray, start, &accepted);
    QVERIFY(!accepted);
    QCOMPARE(d.names(), before);
}

void tst_KZShaderWidget::clickSelection()
{
    Document doc;
    Dock d(doc);
    KZShaderItem *a = d.dock->addShader(N_BASICSHADER);
    KZShaderItem *b = d.dock->addShader(N_BASICSHADER);
    QSignalSpy changes(d.dock.get(), &kzshaderwidget::onNodeChanged);

    d.dock->onClickItem(a);
    QVERIFY(a->isSelected() && !b->isSelected());
    {
        // Shift adds and makes the clicked tile current.
        KZKeyboard::Override shift(Qt::ShiftModifier);
        d.dock->onClickItem(b);
    }
    QVERIFY(a->isSelected() && b->isSelected());
    QCOMPARE(doc.solution()->currentShader(), b->node());
    QCOMPARE(doc.project()->selectedShaders().size(), 2);

    d.dock->onClickItem(b);
    QVERIFY(!a->isSelected() && b->isSelected());
    changes.clear();
    {
        // Ctrl on the only selected tile leaves none.
        KZKeyboard::Override ctrl(Qt::ControlModifier);
        d.dock->onClickItem(b);
    }
    QVERIFY(!b->isSelected());
    QCOMPARE(d.dock->currentTile(), nullptr);
    QCOMPARE(doc.solution()->currentShader(), nullptr);
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes.first().at(0).value<KZNode *>(), nullptr);
    QCOMPARE(changes.first().at(1).toInt(), 3);

    // A node made current elsewhere deselects every tile but keeps the current one.
    d.dock->onClickItem(a);
    d.dock->setCurrentNode(doc.addMesh());
    QVERIFY(!a->isSelected());
    QCOMPARE(d.dock->currentTile(), a);
}

void tst_KZShaderWidget::deletedTilesTakeNoCell()
{
    Document doc;
    Dock d(doc);
    QList<KZShaderItem *> tiles;
    for (int i = 0; i < 3; ++i)
        tiles << d.dock->addShader(N_BASICSHADER);
    // Delete the middle one: the third takes its cell.
    d.dock->setCurrentItem(tiles.at(1));
    d.dock->deleteAction()->trigger();
    QVERIFY(tiles.at(1)->isHidden());
    QCOMPARE(d.dock->gridCell(tiles.at(2)), QPoint(1, 0));

    // The arrow keys skip it: right from the first reaches the third.
    d.dock->setCurrentItem(tiles.at(0));
    QTest::keyClick(d.dock.get(), Qt::Key_Right);
    QCOMPARE(d.dock->currentTile(), tiles.at(2));
    QCOMPARE(doc.solution()->currentShader(), tiles.at(2)->node());
    // Nothing to the right of it: the key changes nothing.
    QTest::keyClick(d.dock.get(), Qt::Key_Right);
    QCOMPARE(d.dock->currentTile(), tiles.at(2));

    // Undo brings it back in its old place.
    doc.stack()->undo();
    QVERIFY(!tiles.at(1)->isHidden());
    QCOMPARE(d.dock->tiles(), tiles);
    QCOMPARE(d.dock->gridCell(tiles.at(1)), QPoint(1, 0));
    QCOMPARE(d.dock->gridCell(tiles.at(2)), QPoint(0, 1));
    QCOMPARE(doc.solution()->currentShader(), tiles.at(1)->node());
}

void tst_KZShaderWidget::selectUsedNodeNarrowsSelection()
{
    Document doc;
    Dock d(doc);
    KZShaderItem *first = d.dock->addShader(N_BASICSHADER);
    d.dock->addShader(N_BASICSHADER);
    KZMeshNode *usesFirst = kzscene::addMeshWithShaders(doc, QStringLiteral("a"), {0});
    KZMeshNode *usesSecond = kzscene::addMeshWithShaders(doc, QStringLiteral("b"), {1});
    KZMeshNode *unselected = kzscene::addMeshWithShaders(doc, QStringLiteral("c"), {0});
    for (KZMeshNode *mesh : {usesFirst, usesSecond, unselected}) {
        mesh->setDirty(KZMeshNode::DirtyAll);
        mesh->update(mesh->dirty());
    }
    usesFirst->setSelected(true);
    usesSecond->setSelected(true);
    unselected->setSelected(false);
    const int steps = doc.stack()->count();

    d.dock->setCurrentItem(first);
    d.dock->selectUsedAction()->trigger();
    QVERIFY(usesFirst->isSelected());
    QVERIFY(!usesSecond->isSelected());
    QVERIFY(!unselected->isSelected());
    QCOMPARE(doc.stack()->count(), steps);
}

void tst_KZShaderWidget::createMenuAddsTile()
{
    Document doc;
    kzshaderwidget *dock = doc.window->shaderWidget();
    QAction *create = doc.window->findChild<QAction *>(QStringLiteral("actionCreateShaderNode"));
    QVERIFY(create && create->isEnabled());
    create->trigger();
    QCOMPARE(dock->tiles().size(), 1);
    QCOMPARE(dock->tiles().first()->name(), QStringLiteral("shader0"));
    QCOMPARE(doc.project()->shaderCount(), 1);
    QCOMPARE(doc.stack()->count(), 1);
    doc.stack()->undo();
    QCOMPARE(doc.project()->shaderCount(), 0);
    QVERIFY(dock->tiles().first()->isHidden());
}

KZ_TEST(tst_KZShaderWidget)
#include "tst_kzshaderwidget.moc"
