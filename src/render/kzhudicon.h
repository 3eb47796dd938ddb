#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>

class KZOpenGLBuffer;
class KZOpenGLShaderProgram;
class QAbstractButton;
class QOpenGLTexture;

// A mode icon drawn inside a view (the UV tool's and the 3D paint tool's modes in the HUD view):
// a textured square in view pixels that lights up while the pointer is over it and while its
// mode is the current one. The image comes from an SVG file rendered at the icon's size.
//
// The GPU objects are created by the constructor when an OpenGL context is current and freed by
// destroyGL (a context of the share group current); without them the icon still answers contains.
class KZHUDIcon : public QObject
{
    Q_OBJECT
public:
    KZHUDIcon(const QString &file, int toolId, QObject *parent = nullptr);
    ~KZHUDIcon() override;

    int toolId() const { return m_toolId; }
    int size() const { return m_size; }
    QRect rect() const { return QRect(m_position, QSize(m_size, m_size)); }
    void setPosition(const QPoint &topLeft) { m_position = topLeft; }
    QPoint position() const { return m_position; }

    // True when the point lies in the square; sets or clears the hover state.
    bool contains(const QPointF &point);
    bool isHovered() const { return m_hovered; }
    void setHighlighted(bool on) { m_highlighted = on; }
    bool isHighlighted() const { return m_highlighted; }
    // Grey level of the square: 1.0 highlighted, 0.75 hovered, 0.5 otherwise.
    float greyLevel() const;

    void setModeButton(QAbstractButton *button) { m_modeButton = button; }
    QAbstractButton *modeButton() const { return m_modeButton; }

    QImage image() const { return m_image; }

    // Draws the square with the bound HUD program (its "vertMatrix" maps view pixels to
    // normalised device coordinates). Nothing without GPU objects.
    void draw(KZOpenGLShaderProgram *program);
    void destroyGL();

public slots:
    void onToggled(bool checked);

private:
    int m_toolId = 0;
    int m_size = 32;
    QPoint m_position{12, 12};
    bool m_hovered = false;
    bool m_highlighted = false;
    QImage m_image;
    QPointer<QAbstractButton> m_modeButton;
    std::unique_ptr<QOpenGLTexture> m_texture;
    std::unique_ptr<KZOpenGLBuffer> m_vertexBuffer;
    std::unique_ptr<KZOpenGLBuffer> m_indexBuffer;
};
