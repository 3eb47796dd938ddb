#pragma once

#include "math/cbezier.h"
#include "tools/kztool.h"

#include <QColor>
#include <QPointF>
#include <QPointer>

#include <memory>

class KPeAbstractBrush;
class KZTextureItem;

// Paints into the current texture by stroking over the model in a view: the texel under the
// pointer goes to the brush, which lays dabs along the stroke. This build has the tool's shell:
// identity, overlay meshes and the stroke's continuation while the mouse moves. The press and
// release that start and end a stroke, the texel pick and the brushes come later, so no stroke
// starts yet and the tool's button stays disabled (the tool is reached through its key, I).
class KZTool3DPaint : public KZTool
{
    Q_OBJECT
public:
    explicit KZTool3DPaint(QWidget *parent = nullptr);
    ~KZTool3DPaint() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    // While disabled, choosing the tool (also through its key) does nothing.
    void mousePressEvent(QMouseEvent *event) override;

    // Replaces the brush with the pen and returns it; the pen is not built yet, so the tool is
    // left without a brush (null).
    KPeAbstractBrush *usePen();
    // Replaces the brush (null leaves none).
    void setBrush(std::unique_ptr<KPeAbstractBrush> brush);
    KPeAbstractBrush *brush() const { return m_brush.get(); }

    bool isPainting() const { return m_painting; }
    int strokeSteps() const { return m_strokeSteps; }
    KZTextureItem *textureItem() const;
    // The image the strokes paint into (null: none).
    void setTextureItem(KZTextureItem *item);
    KZMeshNode *cursorMesh() const { return m_cursorMesh.get(); }
    KZMeshNode *frameMesh() const { return m_frameMesh.get(); }

public slots:
    void onModeChanged(int mode);

protected:
    // The stroke's state, set by the press and cleared by the release.
    void setPainting(bool painting);
    // Texture coordinates (0 to 1) of the texel under the view pixel; false without a hit. The
    // texel pick is not built yet: no hit.
    virtual bool pickTexel(const QPointF &position, KZOpenGLWidget *view, QPointF *uv);
    // Brings the texture's GL copy up to date with the painted image.
    virtual void uploadTexture(KZTextureItem *item);

private:
    bool m_painting = false;
    QPointF m_pressPosition;
    QPointF m_lastPosition;
    QPointF m_pressTexel;
    QPointF m_lastTexel;
    QColor m_color;
    QPointer<KZTextureItem> m_textureItem;
    std::unique_ptr<KZMeshNode> m_cursorMesh;
    std::unique_ptr<KZMeshNode> m_frameMesh;
    std::unique_ptr<KPeAbstractBrush> m_brush;
    int m_strokeSteps = 0;
    CBezier m_falloff;
};
