#pragma once

#include "scene/kzshaderitem.h"
#include "ui/kztypedtilegrid.h"

class QAction;

// The material panel: every material of the document as a tile with its preview and name. The
// user picks the current material, clones, deletes and sorts materials, reorders tiles by
// dragging, chooses the tile size, and narrows the node selection to the meshes and primitives
// that use the current material. Dragging a tile onto a view assigns the material to the face
// under the cursor (the main window handles that drop).
class kzshaderwidget : public KZTypedTileGrid<KZShaderItem>
{
    Q_OBJECT
public:
    explicit kzshaderwidget(QWidget *parent = nullptr);
    ~kzshaderwidget() override;

    // A new material of the type (0x8000001 basic, 0x8000002 physically based) named shader0,
    // shader1, ... and added to the document as one undoable step; it becomes current.
    KZShaderItem *addShader(int type);
    // Enters the panel's actions in the shortcut editor's lists.
    void registerActions();
    void makeTile(KZNode *node) override;

    QAction *deleteAction() const { return m_delete; }
    QAction *sortAction() const { return m_sort; }
    QAction *cloneAction() const { return m_clone; }
    QAction *selectUsedAction() const { return m_selectUsed; }

public slots:
    void setCurrentItem(KZShaderItem *tile);
    void onMenuDelete();
    void onMenuSort();
    void onMenuClone();
    void onMenuSelectContainer();
    void onClickItem(KZShaderItem *tile);
    void onContextItem(KZShaderItem *tile);

protected:
    void connectTile(QWidget *tile) override;
    bool isReorderable(const KZNode *node) const override;
    QStringList liveNames() const override;
    void setDocumentCurrent(KZNode *node) override;
    void dropEvent(QDropEvent *event) override;

private:
    QAction *m_delete = nullptr;
    QAction *m_sort = nullptr;
    QAction *m_clone = nullptr;
    QAction *m_selectUsed = nullptr;
};
