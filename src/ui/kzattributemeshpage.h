#pragma once

#include "ui/kzattributepage.h"

#include <QIcon>

class KZCustomListWidget;
class KZDoubleSpinBox;
class KZMeshNode;
class QListWidgetItem;

// The mesh page: the smooth angle, the shaders the faces use and the mesh's modifiers, with their
// context menus (select a shader's faces; delete a modifier, move it up or down).
class KZAttributeMeshPage : public KZAttributePage
{
public:
    explicit KZAttributeMeshPage(KZAttributePanel *panel);
    void fill(KZNode *object) override;

    // Commits a smooth-angle edit of the mesh (already set) against the angle shown before.
    void editMeshNode(KZMeshNode *mesh, float old);
    // The remembered shader (its index as faces use it, or none) and modifier.
    int selectedShaderIndex() const { return m_selectedShaderIndex; }
    quint64 selectedModifierHandle() const { return m_selectedModifier; }
    // The modifier list's context menu at the position (a point of the list's viewport).
    void meshModContextMenuEvent(const QPoint &p);

private:
    void meshEditingFinished();
    void meshShaderItemDoubleClicked(QListWidgetItem *item);
    void meshItemChanged(QListWidgetItem *item);
    void meshModifierItemDoubleClicked(QListWidgetItem *item);
    void meshItemSelectionChanged();
    void meshShaderContextMenuEvent(const QPoint &p);
    void meshModMenuDelete(KZNode *node);
    void meshModMenuUp(KZNode *node);
    void meshModMenuDown(KZNode *node);
    void meshShaderMenuSelectShader(int index);
    // The tree position of the node among its parent's children.
    bool modifierTreePlace(KZNode *node, int *position, int *count, KZNode **parent) const;
    void moveModifier(KZNode *node, int delta);

    QIcon m_modifierIcon;
    KZDoubleSpinBox *m_meshSmooth = nullptr;
    KZCustomListWidget *m_meshShaders = nullptr;
    KZCustomListWidget *m_meshModifiers = nullptr;
    float m_smoothCache = 0.0f;
    int m_selectedShaderIndex = -0x7fffffff;  // none
    quint64 m_selectedModifier = 0;
};
