#pragma once

class PictureFlowScene;
class QWidget;

// Turns the cover-flow scene into pixels on the widget.
class PictureFlowAbstractRenderer
{
public:
    PictureFlowAbstractRenderer(const PictureFlowScene &scene, QWidget *widget)
        : m_scene(scene)
        , m_widget(widget)
    {
    }
    virtual ~PictureFlowAbstractRenderer() = default;

    virtual void resetBuffer() = 0;
    virtual void paintWidget() = 0;

    // The next paint redraws the buffer from the scene.
    void markDirty() { m_dirty = true; }
    bool isDirty() const { return m_dirty; }

protected:
    const PictureFlowScene &m_scene;
    bool m_dirty = false;
    QWidget *const m_widget;
};
