#pragma once

#include "ui/kztilegridwidget.h"

#include <QList>

// The hooks of a tile panel whose tiles are all of one class: the material tiles and the texture
// tiles read and write their name, selection and size the same way.
template <typename Tile>
class KZTypedTileGrid : public KZTileGridWidget
{
public:
    using KZTileGridWidget::KZTileGridWidget;

    // The tile list in display order, hidden tiles included.
    QList<Tile *> tiles() const
    {
        QList<Tile *> list;
        for (QWidget *widget : tileWidgets()) {
            if (Tile *tile = qobject_cast<Tile *>(widget))
                list.append(tile);
        }
        return list;
    }

protected:
    KZContainerNode *tileNode(const QWidget *tile) const override
    {
        const Tile *typed = qobject_cast<const Tile *>(tile);
        return typed ? typed->node() : nullptr;
    }
    QString tileName(const QWidget *tile) const override
    {
        const Tile *typed = qobject_cast<const Tile *>(tile);
        return typed ? typed->name() : QString();
    }
    void setTileName(QWidget *tile, const QString &name) override
    {
        if (Tile *typed = qobject_cast<Tile *>(tile))
            typed->setName(name);
    }
    bool isTileSelected(const QWidget *tile) const override
    {
        const Tile *typed = qobject_cast<const Tile *>(tile);
        return typed && typed->isSelected();
    }
    void setTileSelected(QWidget *tile, bool selected) override
    {
        if (Tile *typed = qobject_cast<Tile *>(tile))
            typed->setSelected(selected);
    }
    QSize setTileItemSize(QWidget *tile, int mode) override
    {
        Tile *typed = qobject_cast<Tile *>(tile);
        return typed ? typed->setItemSize(mode) : tileSize();
    }
};
