#pragma once

#include "math/cbezier.h"
#include "tools/kztool.h"

#include <QColor>
#include <QMetaObject>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QVector>

#include <memory>

class KPeAbstractBrush;
class KZNode;
class KZTextureItem;
class QVariant;

// Paints into the current embedded texture by stroking over the model in a view: the texel under
// the pointer (found by a ray into the selected meshes, or straight from the cursor's UV in the
// UV view) goes to the paint object, a pen (mode 0) or a soft brush (mode 1), which paints into
// the texture's image; only the changed rectangle is uploaded after each dab. Painting pushes no
// undo step but marks the document modified; the painted image is what the document saves.
class KZTool3DPaint : public KZTool
{
    Q_OBJECT
public:
    explicit KZTool3DPaint(QWidget *parent = nullptr);
    ~KZTool3DPaint() override;

    void setup() override;
    void createGizmos() override;
    void deleteGizmos() override;
    void activate() override;
    void deactivate() override;
    void onCurrentTextureChanged() override;
    void updateOverlay(KZOpenGLWidget *view) override;
    bool viewMousePressEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseMoveEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;
    bool viewMouseReleaseEvent(KZMouseEvent *event, KZOpenGLWidget *view) override;

    // Replaces the paint object with a new pen (bound to the texture's image) and returns it.
    KPeAbstractBrush *usePen();
    // Replaces the paint object with a new soft brush and returns it.
    KPeAbstractBrush *useBrush();
    // Replaces the paint object (null leaves none); it gets the colour and the bound image.
    void setBrush(std::unique_ptr<KPeAbstractBrush> brush);
    KPeAbstractBrush *brush() const { return m_brush.get(); }

    bool isPainting() const { return m_painting; }
    int strokeSteps() const { return m_strokeSteps; }
    KZTextureItem *textureItem() const;
    // Binds the strokes to a texture tile's image (null: none); ends a running stroke.
    void setTextureItem(KZTextureItem *item);
    // Binds the tool to the texture node when it is an embedded texture in the document, else
    // unbinds it.
    void remakeTextureItem(KZNode *node);
    QColor color() const { return m_color; }
    // Stores the paint colour and hands it to the paint object.
    void setColor(const QColor &color);
    KZMeshNode *cursorMesh() const { return m_cursorMesh.get(); }
    KZMeshNode *frameMesh() const { return m_frameMesh.get(); }
    // The image rectangle of the last upload (null when nothing changed) and the bytes uploaded
    // since the tool was made.
    QRect lastUploadRect() const { return m_lastUpload; }
    qint64 uploadedBytes() const { return m_uploadedBytes; }

    // Texture coordinates of the texel under the view pixel; false without a hit. In the UV view
    // the cursor's UV, unclamped; elsewhere the nearest hit of a ray into the selected, unlocked
    // meshes' faces drawn in the last frame (ties keep the earlier mesh, face and triangle).
    virtual bool pickTexel(const QPointF &position, KZOpenGLWidget *view, QPointF *uv);

public slots:
    void onModeChanged(int mode);
    // The tool panel's options for this tool: "paintColor" (QColor).
    void applyOption(int toolId, const QString &option, const QVariant &value);

protected:
    // The stroke's state, set by the press and cleared by the release.
    void setPainting(bool painting);
    // Uploads the part of the texture's image the paint object changed.
    virtual void uploadTexture(KZTextureItem *item);

private:
    QPointF texelOf(const QPointF &uv) const;
    // Ends a running stroke: the node keeps the painted image (saved with the document).
    void endStroke();
    // Re-renders the material tiles whose diffuse texture is the bound one.
    void refreshMaterialPreviews() const;
    void uploadChanged();
    void placeMarker(const QPointF &uv);
    // The brushes paint with QPainter, which cannot paint into a palette image and paints only grey
    // into a grey one: any format but the 32-bit RGB ones is converted (the look kept) before the
    // first dab. False, with a message, when the conversion fails (out of memory).
    bool makeImagePaintable();
    // Says in the status line that the tool needs an embedded texture as the current texture.
    void tellTextureNeeded() const;
    // A texture held smaller than the document stores it (read scaled down, or left out, for want
    // of memory) is not painted: the painted image would replace the stored one, smaller, at the
    // next save. True, with a message in the status line, when the bound texture is such a one.
    bool refusesReducedTexture() const;

    bool m_painting = false;
    QPointF m_pressPosition;
    QPointF m_lastPosition;
    QPointF m_pressTexel;
    QPointF m_lastTexel;
    QColor m_color{Qt::red};
    QPointer<KZTextureItem> m_textureItem;
    QMetaObject::Connection m_textureGone;
    std::unique_ptr<KZMeshNode> m_cursorMesh;
    std::unique_ptr<KZMeshNode> m_frameMesh;
    std::unique_ptr<KPeAbstractBrush> m_brush;
    int m_strokeSteps = 0;
    QRect m_lastUpload;
    qint64 m_uploadedBytes = 0;
    QVector<quint8> m_pickSides;  // per vertex, which side of the pick ray it lies on
    CBezier m_falloff;
};
