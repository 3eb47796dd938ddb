#pragma once

#include "tools/kztool.h"

#include <memory>

class KZToolSymmetryGrid;

// The erase tool: one left click deletes the element under the cursor, a vertex (with its faces),
// a face, or an edge (its line polygon, or else the faces along it), together with its mirror
// image when the symmetry switch is on. Each click is one undo step. Hovering marks the element
// a click would take. The deletions are the erase operations of edit/kzediterase.h.
class KZToolErase : public KZTool
{
    Q_OBJECT
public:
    explicit KZToolErase(QWidget *parent = nullptr);
    ~KZToolErase() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    void updateOverlay(KZOpenGLWidget *view) override;
    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;

    KZToolSymmetryGrid *symmetryGrid() const { return m_symmetryGrid.get(); }

private:
    std::unique_ptr<KZToolSymmetryGrid> m_symmetryGrid;
};
