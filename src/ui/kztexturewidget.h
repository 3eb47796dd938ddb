#pragma once

#include "scene/kztextureitem.h"
#include "ui/kztypedtilegrid.h"

#include <QImage>

class QAction;

// The texture panel: every texture of the document as a tile with its image. The user opens
// image files as textures (or drops them on the panel), deletes and sorts textures, reorders
// file-texture tiles by dragging and chooses the tile size. The current texture is handed to the
// current tool and shown by the attribute panel.
class kztexturewidget : public KZTypedTileGrid<KZTextureItem>
{
    Q_OBJECT
public:
    explicit kztexturewidget(QWidget *parent = nullptr);
    ~kztexturewidget() override;

    // A file texture named after the file's base name, as one undoable step "Add Node"; its file
    // name is kept as given. A file that does not load shows the null-texture image and logs
    // "failed load texture.". 1 when the image loaded, 0 otherwise.
    int addTexture(const QString &path) override;
    // An embedded texture holding a copy of the image, named EmbeddedTex0, EmbeddedTex1, ...
    bool addEmbeddedTexture(const QImage &image) override;
    void registerActions();
    void makeTile(KZNode *node) override;

    // The Open dialog's name filters: "All File (*.*)", then one per readable image format,
    // sorted.
    static QStringList openFilters();

    QAction *openAction() const { return m_open; }
    QAction *deleteAction() const { return m_delete; }
    QAction *sortAction() const { return m_sort; }

public slots:
    void setCurrentItem(KZTextureItem *tile);
    void onMenuOpen();
    void onMenuDelete();
    void onMenuSort();
    void onClickItem(KZTextureItem *tile);
    void onContextItem(KZTextureItem *tile);

protected:
    void connectTile(QWidget *tile) override;
    bool isReorderable(const KZNode *node) const override;
    QStringList liveNames() const override;
    void setDocumentCurrent(KZNode *node) override;
    void dropEvent(QDropEvent *event) override;

private:
    QAction *m_open = nullptr;
    QAction *m_delete = nullptr;
    QAction *m_sort = nullptr;
};
